/*
 * Converts file names between raw bytes and UTF-16 so that bytes taken in come back out unchanged.
 * On the way in, Utf8Sequence decides at each position whether a whole character starts there, and
 * where none does a single byte is escaped. On the way out, NameToBytes joins surrogate pairs,
 * undoes the escapes and has PutUtf8 encode the rest. Both directions must agree on what is well
 * formed, or the round trip breaks.
 */
#include "engine/posix/names.h"

#include <cstdint>

namespace hx {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the well-formed UTF-8 sequence at bytes[i] and its code point; 0 when it is not one.
size_t Utf8Sequence(std::string_view bytes, size_t i, uint32_t* cp) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t len = 0;
    uint32_t value = 0;
    uint32_t min = 0;
    // C0 and C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so they
    // are refused along with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, value = b0 & 0x1Fu, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, value = b0 & 0x0Fu, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, value = b0 & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > bytes.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<uint8_t>(bytes[i + k]);
        if ((b & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (b & 0x3Fu);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are bytes, not characters.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return len;
}

void PutUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::u16string NameFromBytes(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        const size_t len = Utf8Sequence(bytes, i, &cp);
        if (len == 0) {
            // Gives up one byte only, so the next is tried afresh: E2 41 becomes U+DCE2, then a
            // plain A.
            out += static_cast<char16_t>(kEscapeBase + static_cast<uint8_t>(bytes[i]));
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            // For U+1F600 the subtraction leaves 0xF600, which splits into D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        i += len;
    }
    return out;
}

std::string NameToBytes(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // Tested before the escapes, because the low half of a real pair can lie in their range,
        // U+DC80 to U+DCFF, too.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            PutUtf8(0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) + (name[i + 1] - 0xDC00),
                    out);
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out += static_cast<char>(c - kEscapeBase);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            PutUtf8(0xFFFD, out);  // a lone surrogate that no name's bytes produce
        } else {
            PutUtf8(c, out);
        }
    }
    return out;
}

}  // namespace hx
