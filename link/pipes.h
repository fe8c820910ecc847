// The two bulk pipes of interface 0, named from the device path after the driver flavour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/common/driver_mode.h"
#include "link/os/backend.h"

namespace hxlink {

// Opens a pipe of the logger at devicePath for the current DriverMode: synchronous for the first
// flavour, overlapped for the second. kInvalidHandle on failure.
OsHandle OpenPipe(uint8_t interfaceNo, uint8_t pipeNo, const char* devicePath);

// flagsAndAttributes of a pipe open for driverMode.
uint32_t PipeOpenFlags(DriverMode driverMode);

}  // namespace hxlink
