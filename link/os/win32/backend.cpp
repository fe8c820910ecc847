// The Win32 backend: each operation of the link core is the Windows call of the same name.
// Synchronous transfers and device controls are bounded (io_bound.h), as on the stand-in.
#include "link/os/backend.h"

#include "link/os/win32/io_bound.h"
// io_bound.h brings windows.h first: setupapi.h relies on its types.
#include <setupapi.h>
// The backend's own members carry these names; the headers map them to the -A calls.
#undef SetupDiGetClassDevs
#undef SetupDiGetDeviceInterfaceDetail

#include <cstddef>

namespace hxlink {
namespace {

// The core's records are handed to Windows as they are, so their layouts must match exactly.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(offsetof(Guid, data4) == offsetof(GUID, Data4));
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED));
static_assert(offsetof(Overlapped, internal) == offsetof(OVERLAPPED, Internal));
static_assert(offsetof(Overlapped, internalHigh) == offsetof(OVERLAPPED, InternalHigh));
static_assert(offsetof(Overlapped, offset) == offsetof(OVERLAPPED, Offset));
static_assert(offsetof(Overlapped, offsetHigh) == offsetof(OVERLAPPED, OffsetHigh));
static_assert(offsetof(Overlapped, event) == offsetof(OVERLAPPED, hEvent));
static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA));
static_assert(offsetof(DeviceInterfaceData, interfaceClassGuid) ==
              offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid));
static_assert(offsetof(DeviceInterfaceData, flags) == offsetof(SP_DEVICE_INTERFACE_DATA, Flags));
static_assert(offsetof(DeviceInterfaceData, reserved) ==
              offsetof(SP_DEVICE_INTERFACE_DATA, Reserved));
static_assert(kDetailPathOffset == offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath));
static_assert(kDetailFixedSize == sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
static_assert(sizeof(OsHandle) == sizeof(HANDLE));
static_assert(kErrorIoPending == ERROR_IO_PENDING &&
              kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER);
static_assert(kWaitTimeout == WAIT_TIMEOUT && kWaitFailed == WAIT_FAILED &&
              kWaitObject0 == WAIT_OBJECT_0);
static_assert(kFileFlagOverlapped == FILE_FLAG_OVERLAPPED && kOpenExisting == OPEN_EXISTING);

HANDLE ToHandle(OsHandle h) {
    return reinterpret_cast<HANDLE>(h);
}
OsHandle FromHandle(HANDLE h) {
    return reinterpret_cast<OsHandle>(h);
}
const GUID* ToGuid(const Guid& g) {
    return reinterpret_cast<const GUID*>(&g);
}
OVERLAPPED* ToOverlapped(Overlapped* o) {
    return reinterpret_cast<OVERLAPPED*>(o);
}

void Store(uint32_t* out, DWORD value) {
    if (out) *out = static_cast<uint32_t>(value);
}

// Runs one synchronous call under the bound and gives its last error; a call that the bound
// cut off reports the time-out, as the POSIX stand-in does.
template <typename Call>
BOOL Bounded(Call call, DWORD* error) {
    win32::SyncIoBound bound;
    const BOOL ok = call();
    *error = ::GetLastError();
    if (bound.End() && !ok) *error = ERROR_SEM_TIMEOUT;
    return ok;
}

class Win32Backend final : public OsBackend {
  public:
    OsHandle SetupDiGetClassDevs(const Guid& classGuid) override {
        HDEVINFO set = ::SetupDiGetClassDevsA(ToGuid(classGuid), nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        return FromHandle(set);
    }

    bool SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& classGuid, uint32_t memberIndex,
                                     DeviceInterfaceData* data) override {
        return ::SetupDiEnumDeviceInterfaces(ToHandle(set), nullptr, ToGuid(classGuid), memberIndex,
                                             reinterpret_cast<SP_DEVICE_INTERFACE_DATA*>(data)) !=
               FALSE;
    }

    bool SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data, void* detail,
                                         uint32_t detailSize, uint32_t* requiredSize) override {
        DWORD required = 0;
        const BOOL ok = ::SetupDiGetDeviceInterfaceDetailA(
            ToHandle(set), reinterpret_cast<SP_DEVICE_INTERFACE_DATA*>(data),
            static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail), detailSize, &required,
            nullptr);
        const DWORD error = ::GetLastError();
        Store(requiredSize, required);
        ::SetLastError(error);
        return ok != FALSE;
    }

    bool SetupDiDestroyDeviceInfoList(OsHandle set) override {
        return ::SetupDiDestroyDeviceInfoList(ToHandle(set)) != FALSE;
    }

    OsHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) override {
        return FromHandle(::CreateFileA(path, desiredAccess, shareMode, nullptr,
                                        creationDisposition, flagsAndAttributes, nullptr));
    }

    bool CloseHandle(OsHandle h) override { return ::CloseHandle(ToHandle(h)) != FALSE; }

    bool ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                  Overlapped* overlapped) override {
        DWORD count = 0;
        DWORD error = 0;
        BOOL ok = FALSE;
        if (overlapped) {
            ok = ::ReadFile(ToHandle(h), buffer, length, &count, ToOverlapped(overlapped));
            error = ::GetLastError();
        } else {
            ok = Bounded([&] { return ::ReadFile(ToHandle(h), buffer, length, &count, nullptr); },
                         &error);
        }
        Store(done, count);
        ::SetLastError(error);
        return ok != FALSE;
    }

    bool WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                   Overlapped* overlapped) override {
        DWORD count = 0;
        DWORD error = 0;
        BOOL ok = FALSE;
        if (overlapped) {
            ok = ::WriteFile(ToHandle(h), buffer, length, &count, ToOverlapped(overlapped));
            error = ::GetLastError();
        } else {
            ok = Bounded([&] { return ::WriteFile(ToHandle(h), buffer, length, &count, nullptr); },
                         &error);
        }
        Store(done, count);
        ::SetLastError(error);
        return ok != FALSE;
    }

    bool PeekNamedPipe(OsHandle h, void* buffer, uint32_t size, uint32_t* bytesRead,
                       uint32_t* totalBytesAvail, uint32_t* bytesLeftThisMessage) override {
        DWORD read = 0, total = 0, left = 0;
        const BOOL ok = ::PeekNamedPipe(ToHandle(h), buffer, size, &read, &total, &left);
        const DWORD error = ::GetLastError();
        Store(bytesRead, read);
        Store(totalBytesAvail, total);
        Store(bytesLeftThisMessage, left);
        ::SetLastError(error);
        return ok != FALSE;
    }

    OsHandle CreateEventA() override {
        HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        return event ? FromHandle(event) : kInvalidHandle;
    }

    uint32_t WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                    uint32_t ms) override {
        HANDLE list[MAXIMUM_WAIT_OBJECTS];
        if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        for (uint32_t i = 0; i < count; ++i) list[i] = ToHandle(handles[i]);
        return ::WaitForMultipleObjects(count, list, waitAll ? TRUE : FALSE, ms);
    }

    bool CancelIo(OsHandle h) override { return ::CancelIo(ToHandle(h)) != FALSE; }

    bool GetOverlappedResult(OsHandle h, Overlapped* overlapped, uint32_t* done,
                             bool wait) override {
        DWORD count = 0;
        const BOOL ok = ::GetOverlappedResult(ToHandle(h), ToOverlapped(overlapped), &count,
                                              wait ? TRUE : FALSE);
        const DWORD error = ::GetLastError();
        Store(done, count);
        ::SetLastError(error);
        return ok != FALSE;
    }

    bool DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* returned) override {
        DWORD count = 0;
        DWORD error = 0;
        const BOOL ok = Bounded(
            [&] {
                return ::DeviceIoControl(ToHandle(h), code, const_cast<void*>(in), inSize, out,
                                         outSize, &count, nullptr);
            },
            &error);
        Store(returned, count);
        ::SetLastError(error);
        return ok != FALSE;
    }

    uint32_t GetLastError() override { return static_cast<uint32_t>(::GetLastError()); }
};

}  // namespace

OsBackend& PlatformBackend() {
    static Win32Backend backend;
    return backend;
}

}  // namespace hxlink
