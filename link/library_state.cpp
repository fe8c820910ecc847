#include "library_state.h"

#include "interface_guids.h"
#include "link_state.h"

namespace hxlink {

int32_t g_driverMode = 0;
Guid g_activeInterfaceGuid = kPrimaryInterfaceGuid;

namespace {

DeviceSlot g_deviceSlotTable[kSlotCount];

// What an index outside the table reads as; nobody writes to it.
const DeviceSlot kNeverOpenSlot = {kInvalidHandle, kInvalidHandle, kInvalidHandle};

// Loading the library clears the table (Windows' DllMain calls OnProcessAttach as well).
struct AttachAtLoad {
    AttachAtLoad() { OnProcessAttach(); }
} g_attachAtLoad;

}  // namespace

void OnProcessAttach() {
    for (DeviceSlot& slot : g_deviceSlotTable) slot = DeviceSlot{0, 0, 0};
}

void ResetLibrary() {
    OnProcessAttach();
    g_driverMode = 0;
    g_activeInterfaceGuid = kPrimaryInterfaceGuid;
}

int32_t CurrentDriverMode() {
    return g_driverMode;
}

Guid CurrentActiveInterfaceGuid() {
    return g_activeInterfaceGuid;
}

DeviceSlot* SlotAt(int32_t index) {
    if (index < 0 || index >= kSlotCount) return nullptr;
    return &g_deviceSlotTable[index];
}

const DeviceSlot& SlotForIo(int32_t index) {
    const DeviceSlot* slot = SlotAt(index);
    return slot ? *slot : kNeverOpenSlot;
}

DeviceSlot SlotSnapshot(int32_t index) {
    return SlotForIo(index);
}

}  // namespace hxlink
