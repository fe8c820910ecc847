// Writable access to the library's process-wide state, for the core only.
#pragma once

#include <cstdint>

#include "library_state.h"
#include "os/backend.h"

namespace hxlink {

extern int32_t g_driverMode;
extern Guid g_activeInterfaceGuid;

// The slot for index, or nullptr when index lies outside the table.
DeviceSlot* SlotAt(int32_t index);

// The slot for index to read handles from; outside the table, a slot that is never open.
const DeviceSlot& SlotForIo(int32_t index);

}  // namespace hxlink
