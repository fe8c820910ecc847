// The driver-flavour decision: made once per process by the first count or open that finds a
// logger, with one fallback to the second flavour's interface class while still undecided.
#pragma once

#include <cstdint>

#include "os/backend.h"

namespace hxlink {

// One try with the active interface class; true when it found something.
using FlavourTry = bool (*)(void* context);

// Runs attempt with the active class and, while DriverMode is undecided, once more with the
// alternate class. Sets DriverMode and the active class as the outcome decides. True on success.
bool TryWithFlavourFallback(FlavourTry attempt, void* context);

// CountInterfaces with the fallback: the number of loggers, 0 if none.
int32_t CountWithFallback();

// OpenInterfacePath with the fallback: the device handle or kInvalidHandle.
OsHandle OpenDeviceAnyMode(int32_t index, char* pathOut);

}  // namespace hxlink
