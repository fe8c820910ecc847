/*
 * Puts a number into a dialog text in one pass from left to right; the inserted digits are not
 * scanned again, and whatever is not recognised is copied through.
 */
#include "ui/text_format.h"

namespace hx {
namespace {

std::u16string Decimal(int32_t value) {
    // Widened first: the magnitude of INT32_MIN does not fit in 32 bits.
    int64_t v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    std::u16string digits;
    // Runs at least once, so 0 gives "0"; digits come out lowest first, hence the insertion at the
    // front.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v != 0);
    if (negative) digits.insert(digits.begin(), u'-');
    return digits;
}

}  // namespace

std::u16string FormatText(const std::u16string& format, int32_t value) {
    std::u16string out;
    // Eleven is the longest number, "-2147483648".
    out.reserve(format.size() + 11);
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const char16_t next = format[i + 1];
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (next == u'd' && !used) {
                out += Decimal(value);
                used = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace hx
