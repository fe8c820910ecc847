// Number conversion of the control file: wcstol's scanning rules on UTF-16 text.
#pragma once

#include <cstdint>
#include <string_view>

namespace hx {

struct ScannedNumber {
    bool negative = false;
    bool digits = false;     // at least one digit was read
    uint64_t magnitude = 0;  // saturates just above 2^32
};

// Skips leading white space, takes an optional sign, in base 16 an optional 0x/0X prefix, then
// digits up to the first other character. base is 10 or 16.
ScannedNumber ScanNumber(std::u16string_view text, int base);

// wcstol's result for a 32-bit long: out-of-range values saturate.
int32_t SaturatedLong(const ScannedNumber& number);

// How a control-file value is taken from its number.
enum class ValueRule {
    // wcstol's saturation: what loggers have always been sent (#Y#, #E#).
    Saturate,
    // The load address (#X#): 80000000..FFFFFFFF keep their 32-bit pattern; anything that does
    // not fit in 32 bits is refused, since no saturated address is the one that was meant.
    Address,
    // #C#: a value outside the signed 32-bit range is refused.
    Decimal,
};

// false when the rule refuses the number.
bool ControlFileValue(const ScannedNumber& number, ValueRule rule, int32_t* out);

}  // namespace hx
