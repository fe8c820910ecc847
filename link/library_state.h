// Process-wide state of the link library: the driver flavour, the active interface class and the
// connection table. Calls may come from several threads: the flavour decision is taken under one
// lock, and each slot has its own lock, so calls on different slots run side by side while calls
// on one slot follow each other.
#pragma once

#include <cstdint>

#include "link/os/backend.h"
#include "link/os/library_load.h"

namespace hxlink {

// One logger's handles: each is open, 0 (cleared since load) or kInvalidHandle (closed).
struct DeviceSlot {
    OsHandle hDevice;
    OsHandle hWritePipe;
    OsHandle hReadPipe;
};

constexpr int32_t kSlotCount = 100;

// Back to a fresh load: table cleared, DriverMode 0, primary interface class active. For tests.
void ResetLibrary();

// 0 undecided, 1 first driver flavour, 2 second driver flavour.
int32_t CurrentDriverMode();
// The interface class every enumeration uses.
Guid CurrentActiveInterfaceGuid();
// A copy of slot index; an index outside the table reads as a closed slot.
DeviceSlot SlotSnapshot(int32_t index);

}  // namespace hxlink
