// The driver-flavour decision: made once per process by the first count or open that finds a
// logger, with one fallback to the second flavour's interface class while still undecided.
#pragma once

#include <cstdint>

#include "link/os/backend.h"

namespace hxlink {

// One try with interface class classGuid; true when it found something.
using FlavourTry = bool (*)(void* context, const Guid& classGuid);

// Runs attempt with the active class and, while DriverMode is undecided, once more with the
// alternate class. Sets DriverMode and the active class as the outcome decides. True on success.
// Tries made while the flavour is undecided run one at a time, so two threads never decide it
// differently; once it is decided they run side by side.
bool TryWithFlavourFallback(FlavourTry attempt, void* context);

// CountInterfaces with the fallback: the number of loggers, 0 if none.
int32_t CountWithFallback();

// OpenInterfacePath with the fallback: the device handle or kInvalidHandle.
OsHandle OpenDeviceAnyMode(int32_t index, char* pathOut);

// OpenInterfaceWithPath with the fallback: the device handle or kInvalidHandle.
OsHandle OpenPathAnyMode(const char* devicePath, char* pathOut);

}  // namespace hxlink
