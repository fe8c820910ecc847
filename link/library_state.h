// Process-wide state of the link library: the backend in use, the driver mode and the active
// interface class, and the connection table. Calls may come from several threads: the driver mode
// is decided under one lock, and each slot has its own lock, so calls on different slots run side
// by side while calls on one slot follow each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "link/common/driver_mode.h"
#include "link/os/backend.h"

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

// Written once, by TryWithFlavourFallback, when the mode is decided; read by every transfer.
extern std::atomic<DriverMode> g_driverMode;

// One try with interface class classGuid; true when it found something.
using FlavourTry = bool (*)(void* context, const Guid& classGuid);

// Runs attempt with the active class and, while DriverMode is undecided, once more with the
// alternate class. Sets DriverMode and the active class as the outcome decides. True on success.
// Tries made while the mode is undecided run one at a time, so two threads never decide it
// differently; once it is decided they run side by side.
bool TryWithFlavourFallback(FlavourTry attempt, void* context);

// The slot for index, or nullptr when index lies outside the table. Its fields are read and
// written only under that slot's SlotGuard.
DeviceSlot* SlotAt(int32_t index);

// The slot for index to read handles from; outside the table, a slot that is never open.
const DeviceSlot& SlotForIo(int32_t index);

// Whether slot index was opened and has not been written to since: its read pipe may still hold
// what the logger sent before the open. nullptr outside the table. Guarded like the slot.
bool* UnwrittenSinceOpen(int32_t index);

// Holds the lock of slot index for one call; an index outside the table has no slot to guard.
class SlotGuard {
  public:
    explicit SlotGuard(int32_t index);
    ~SlotGuard();
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

  private:
    std::mutex* mutex_;
};

}  // namespace hxlink
