// Small UTF-16 text helpers for the engine's trace lines and paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hx {

// ASCII text as UTF-16.
std::u16string Ascii(std::string_view text);
// printf-style format with one int, ASCII only (e.g. "USB Open(%d)").
std::u16string FormatInt(const char* format, int32_t value);
// "%s\%s": folder, one backslash, name.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name);

}  // namespace hx
