// The two USB driver flavours and the device-interface class through which each is found.
#pragma once

#include <cstdint>

#include "link/common/guid.h"

namespace hxlink {

// Which driver serves the loggers; the values are those of DriverMode.
enum class Flavour : int32_t { Primary = 1, Alternate = 2 };

// First driver flavour (DriverMode 1).
constexpr Guid kPrimaryInterfaceGuid = {
    0x483828F9, 0x87D8, 0x4176, {0x86, 0xA1, 0x89, 0x7A, 0x4A, 0x53, 0x21, 0x05}};
// Second driver flavour (DriverMode 2).
constexpr Guid kAlternateInterfaceGuid = {
    0x89E44822, 0xD3AD, 0x4713, {0xBF, 0xFB, 0x18, 0xF7, 0x0E, 0xCF, 0x29, 0x24}};

constexpr const Guid& InterfaceGuid(Flavour flavour) {
    return flavour == Flavour::Alternate ? kAlternateInterfaceGuid : kPrimaryInterfaceGuid;
}

}  // namespace hxlink
