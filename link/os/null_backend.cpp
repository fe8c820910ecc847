// Stands in for a platform backend that is not part of this build: every operation fails.
#include "link/os/backend.h"

namespace hxlink {
namespace {

// Answers each operation at once with the failure value of its result type: false, kInvalidHandle
// or kWaitFailed. It keeps no state and leaves the caller's output parameters untouched, so counts
// and sizes hold whatever the caller put there. The reason is the same on every thread and at any
// time, because GetLastError returns a constant instead of a stored code.
class NullBackend final : public OsBackend {
  public:
    OsHandle SetupDiGetClassDevs(const Guid&) override { return kInvalidHandle; }
    bool SetupDiEnumDeviceInterfaces(OsHandle, const Guid&, uint32_t,
                                     DeviceInterfaceData*) override {
        return false;
    }
    bool SetupDiGetDeviceInterfaceDetail(OsHandle, DeviceInterfaceData*, void*, uint32_t,
                                         uint32_t*) override {
        return false;
    }
    bool SetupDiDestroyDeviceInfoList(OsHandle) override { return false; }
    OsHandle CreateFileA(const char*, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return kInvalidHandle;
    }
    bool CloseHandle(OsHandle) override { return false; }
    bool ReadFile(OsHandle, void*, uint32_t, uint32_t*, Overlapped*) override { return false; }
    bool WriteFile(OsHandle, const void*, uint32_t, uint32_t*, Overlapped*) override {
        return false;
    }
    bool PeekNamedPipe(OsHandle, void*, uint32_t, uint32_t*, uint32_t*, uint32_t*) override {
        return false;
    }
    OsHandle CreateEventA() override { return kInvalidHandle; }
    // Must not be 0 or false here: 0 is kWaitObject0 and would tell the caller that its first
    // event was signalled.
    uint32_t WaitForMultipleObjects(uint32_t, const OsHandle*, bool, uint32_t) override {
        return kWaitFailed;
    }
    bool CancelIo(OsHandle) override { return false; }
    bool GetOverlappedResult(OsHandle, Overlapped*, uint32_t*, bool) override { return false; }
    bool DeviceIoControl(OsHandle, uint32_t, const void*, uint32_t, void*, uint32_t,
                         uint32_t*) override {
        return false;
    }
    uint32_t GetLastError() override { return kErrorNotSupported; }
};

}  // namespace

// The static is built at the first call, and the language makes that happen once even when threads
// race for it.
OsBackend& PlatformBackend() {
    static NullBackend backend;
    return backend;
}

}  // namespace hxlink
