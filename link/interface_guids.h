// The two device-interface classes, one per USB driver flavour.
#pragma once

#include "os/backend.h"

namespace hxlink {

// First driver flavour (DriverMode 1).
constexpr Guid kPrimaryInterfaceGuid = {
    0x483828F9, 0x87D8, 0x4176, {0x86, 0xA1, 0x89, 0x7A, 0x4A, 0x53, 0x21, 0x05}};
// Second driver flavour (DriverMode 2).
constexpr Guid kAlternateInterfaceGuid = {
    0x89E44822, 0xD3AD, 0x4713, {0xBF, 0xFB, 0x18, 0xF7, 0x0E, 0xCF, 0x29, 0x24}};

constexpr bool SameGuid(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}

}  // namespace hxlink
