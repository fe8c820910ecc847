// Writable access to the library's process-wide state, for the core only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "link/common/driver_mode.h"
#include "link/library_state.h"
#include "link/os/backend.h"

namespace hxlink {

// Written once, under FlavourLock(), when the flavour is decided; read by every transfer.
extern std::atomic<DriverMode> g_driverMode;
// Guarded by FlavourLock().
extern Guid g_activeInterfaceGuid;
std::mutex& FlavourLock();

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
