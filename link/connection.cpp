// The connection exports: count, open into a slot, close a slot; with the driver-mode fallback
// of every count and open, and the pipes opened as the mode wants them.
#include "link/connection.h"

#include <cstring>
#include <initializer_list>

#include "link/HxLinkKit.h"
#include "link/enumeration.h"
#include "link/library_state.h"

namespace hxlink {
namespace {

struct CountTry {
    int32_t count = 0;
};

bool TryCount(void* context, const Guid& classGuid) {
    auto* t = static_cast<CountTry*>(context);
    t->count = CountInterfaces(classGuid);
    return t->count > 0;
}

// By place in the enumeration, or by device path when one is given.
struct OpenTry {
    int32_t index;
    const char* devicePath;
    char* pathOut;
    OsHandle handle = kInvalidHandle;
};

bool TryOpen(void* context, const Guid& classGuid) {
    auto* t = static_cast<OpenTry*>(context);
    t->handle = t->devicePath ? OpenInterfaceWithPath(classGuid, t->devicePath, t->pathOut)
                              : OpenInterfacePath(classGuid, t->index, t->pathOut);
    return t->handle != kInvalidHandle;
}

// CountInterfaces with the fallback: the number of loggers, 0 if none.
int32_t CountWithFallback() {
    CountTry t;
    TryWithFlavourFallback(TryCount, &t);
    return t.count;
}

// OpenInterfacePath with the fallback: the device handle or kInvalidHandle.
OsHandle OpenDeviceAnyMode(int32_t index, char* pathOut) {
    OpenTry t{index, nullptr, pathOut};
    TryWithFlavourFallback(TryOpen, &t);
    return t.handle;
}

// OpenInterfaceWithPath with the fallback: the device handle or kInvalidHandle.
OsHandle OpenPathAnyMode(const char* devicePath, char* pathOut) {
    OpenTry t{-1, devicePath, pathOut};
    TryWithFlavourFallback(TryOpen, &t);
    return t.handle;
}

// Opens a pipe of the logger at devicePath as the decided mode wants it: synchronous for the
// first flavour, overlapped for the second. kInvalidHandle on failure.
OsHandle OpenPipe(uint8_t interfaceNo, uint8_t pipeNo, const char* devicePath) {
    const DriverMode mode = g_driverMode.load();
    char name[kPathBufferSize];
    if (!FormatPipeName(mode, interfaceNo, pipeNo, devicePath, name, sizeof name)) {
        return kInvalidHandle;
    }
    return Backend().CreateFileA(name, kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite, kOpenExisting,
                                 UsesOverlappedPipes(mode) ? kFileFlagOverlapped : 0u);
}

void CloseField(OsHandle& h) {
    // A cleared (0) handle was never opened; there is nothing to close.
    if (h != kInvalidHandle && h != 0) Backend().CloseHandle(h);
    h = kInvalidHandle;
}

void CloseSlot(int32_t index, DeviceSlot& slot) {
    if (bool* unwritten = UnwrittenSinceOpen(index)) *unwritten = false;
    CloseField(slot.hDevice);
    CloseField(slot.hWritePipe);
    CloseField(slot.hReadPipe);
}

bool HoldsOpenHandle(const DeviceSlot& slot) {
    for (OsHandle h : {slot.hDevice, slot.hWritePipe, slot.hReadPipe}) {
        if (h != kInvalidHandle && h != 0) return true;
    }
    return false;
}

// Opens slot index onto the logger at place index, or at devicePath when one is given.
int32_t OpenSlot(int32_t index, const char* devicePath) {
    SlotGuard guard(index);
    DeviceSlot* slot = SlotAt(index);
    if (!slot) return -1;  // no slot to hold the handles
    // An open slot's handles would otherwise be lost for the rest of the process.
    if (HoldsOpenHandle(*slot)) CloseSlot(index, *slot);

    char path[kPathBufferSize];
    std::memset(path, 0, sizeof path);
    const OsHandle device =
        devicePath ? OpenPathAnyMode(devicePath, path) : OpenDeviceAnyMode(index, path);
    slot->hDevice = device;
    if (device == kInvalidHandle) {
        CloseSlot(index, *slot);
        return -1;
    }
    // Both pipes are tried, the write pipe first, whatever the first one gives.
    slot->hWritePipe = OpenPipe(kInterfaceNo, kWritePipeNo, path);
    slot->hReadPipe = OpenPipe(kInterfaceNo, kReadPipeNo, path);
    if (slot->hWritePipe == kInvalidHandle || slot->hReadPipe == kInvalidHandle) {
        CloseSlot(index, *slot);
        return -2;
    }
    *UnwrittenSinceOpen(index) = true;
    return 0;
}

}  // namespace

int32_t OpenDeviceAtPath(int32_t slot, const char* devicePath) {
    if (devicePath == nullptr) return -1;
    return OpenSlot(slot, devicePath);
}

int32_t ServedFlavour() {
    return CurrentDriverMode();
}

}  // namespace hxlink

using namespace hxlink;

extern "C" HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_GetConnectNum(void) {
    return CountWithFallback();
}

extern "C" HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_OpenDevice(int32_t index) {
    return OpenSlot(index, nullptr);
}

extern "C" HXLINKKIT_API void HXLINKKIT_CALL HxLinkKit_CloseDevice(int32_t index) {
    SlotGuard guard(index);
    DeviceSlot* slot = SlotAt(index);
    if (slot) CloseSlot(index, *slot);
}
