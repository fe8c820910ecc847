#include "engine/text.h"

#include <cstdio>

namespace hx {

std::u16string Ascii(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // Without the unsigned step, a signed char 0xE9 would become 0xFFE9.
    for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

std::u16string FormatInt(const char* format, int32_t value) {
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, static_cast<int>(value));
    if (n < 0) return {};
    // snprintf returns the length it wanted: 200 is cut to 127.
    const size_t len =
        static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    return Ascii(std::string_view(buffer, len));
}

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
    return folder + u"\\" + name;
}

}  // namespace hx
