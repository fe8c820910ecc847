#include "res/string_table.h"

#include <cstdint>

namespace hx {
namespace {

struct Entry {
    int id;
    const char* utf8;
};

constexpr Entry kTable[] = {
#define HX_STRING(name, id, text) {id, text},
#include "res/strings.inc"
#undef HX_STRING
};

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Scans from the top, so the first of two equal ids wins. An unknown id gives an empty string,
// which looks the same as an empty text.
std::u16string TableString(int id) {
    for (const Entry& e : kTable) {
        if (e.id == id) return Utf8ToUtf16(e.utf8);
    }
    return {};
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes, so this is enough.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<uint8_t>(text[i]);
        char32_t cp = kReplacement;
        // These defaults also serve a stray continuation byte or an invalid lead: one replacement,
        // one byte consumed.
        size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
        }
        if (len > 1) {
            // A sequence cut off by the end of the text yields one replacement for each byte left.
            if (i + len > text.size()) {
                len = 1;
            } else {
                // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for
                // 3 and 0x07 for 4.
                char32_t v = b0 & (0x7F >> len);
                bool ok = true;
                for (size_t k = 1; k < len; ++k) {
                    const auto b = static_cast<uint8_t>(text[i + k]);
                    if ((b & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    v = (v << 6) | (b & 0x3F);
                }
                // Smallest code point for each length, indexed by len; it rejects overlong forms.
                // C0 80 decodes to 0, below 0x80, and is refused.
                static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
                if (!ok || v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
                    // Steps over the lead byte only, so a valid character right after it is not
                    // swallowed.
                    len = 1;
                } else {
                    cp = v;
                }
            }
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Three bytes per unit is the worst case; a surrogate pair takes four for its two units.
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is already used; without this step it would be seen again as a lone
            // surrogate.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace hx
