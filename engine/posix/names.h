// File names on POSIX are bytes, not text. The engine carries paths as UTF-16; these two turn a
// name's bytes into UTF-16 and back without losing any: UTF-8 sequences become their characters,
// every other byte b becomes the lone surrogate U+DC00 + b, which turns back into b.
#pragma once

#include <string>
#include <string_view>

namespace hx {

std::u16string NameFromBytes(std::string_view bytes);
std::string NameToBytes(std::u16string_view name);

}  // namespace hx
