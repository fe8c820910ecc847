/*
 * Reads a number from control-file text in two steps. ScanNumber gathers sign and magnitude
 * without judging the range; SaturatedLong or ControlFileValue then fits them into 32 bits by
 * clamping or refusing.
 */
#include "engine/number.h"

namespace hx {
namespace {

// Above every 32-bit limit tested below, yet small enough that one more step, 2^33 * 16 + 15,
// can't overflow 64 bits.
constexpr uint64_t kCap = (uint64_t{1} << 33);

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // Larger than either base, so any other character ends the scan.
    return 99;
}

}  // namespace

ScannedNumber ScanNumber(std::u16string_view text, int base) {
    ScannedNumber n;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        n.negative = text[i] == u'-';
        ++i;
    }
    // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise the 0 is the number.
    if (base == 16 && i + 2 < text.size() && text[i] == u'0' &&
        (text[i + 1] == u'x' || text[i + 1] == u'X') && DigitValue(text[i + 2]) < 16) {
        i += 2;
    }
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i]);
        if (d >= base) break;
        n.digits = true;
        n.magnitude = n.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (n.magnitude > kCap) n.magnitude = kCap;
    }
    // A lone "-" gives plain zero, not a negative one.
    if (!n.digits) n.negative = false;
    return n;
}

int32_t SaturatedLong(const ScannedNumber& number) {
    if (number.negative) {
        // 0x80000000 has no positive int32_t to negate, so the minimum is returned directly.
        if (number.magnitude >= 0x80000000u) return INT32_MIN;
        return -static_cast<int32_t>(number.magnitude);
    }
    if (number.magnitude > 0x7FFFFFFFu) return INT32_MAX;
    return static_cast<int32_t>(number.magnitude);
}

bool ControlFileValue(const ScannedNumber& number, ValueRule rule, int32_t* out) {
    if (rule == ValueRule::Saturate) {
        *out = SaturatedLong(number);
        return true;
    }
    // Negative numbers reach one further than positive ones: -2147483648 passes, 2147483648 only
    // as an Address. A refusal leaves *out unchanged.
    const uint64_t limit =
        number.negative ? 0x80000000u : (rule == ValueRule::Address ? 0xFFFFFFFFu : 0x7FFFFFFFu);
    if (number.magnitude > limit) return false;
    if (number.negative) {
        *out = static_cast<int32_t>(-static_cast<int64_t>(number.magnitude));
    } else {
        *out = static_cast<int32_t>(static_cast<uint32_t>(number.magnitude));
    }
    return true;
}

}  // namespace hx
