// The few printf-style formats of the dialog, done on UTF-16 text without a printf of its own:
// table texts are data and never become a format string.
#pragma once

#include <cstdint>
#include <string>

namespace hx {

// The text with its first "%d" replaced by value in decimal and "%%" by "%", as swprintf would
// do with one int argument; any other "%" is kept as it is.
std::u16string FormatText(const std::u16string& format, int32_t value);

}  // namespace hx
