// The compiled-in string table (from strings.inc) and the UTF-8 / UTF-16 conversions around it.
#pragma once

#include <string>
#include <string_view>

namespace hx {

// The text of string-table entry id, or an empty string when there is none.
std::u16string TableString(int id);

// Conversions for hosts that speak UTF-8. Invalid input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace hx
