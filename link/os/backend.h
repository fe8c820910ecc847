// The thin OS layer under the link core. Each operation is one platform call, named and shaped
// after its Win32 original, so the Win32 backend is a 1:1 forward and the others emulate it.
// Results follow Win32: BOOL-like bools, handles with 0 = cleared and -1 = INVALID_HANDLE_VALUE,
// and a per-thread last error read with GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hxlink {

using OsHandle = intptr_t;
constexpr OsHandle kInvalidHandle = -1;  // INVALID_HANDLE_VALUE

// Same layout as Win32 GUID.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// Same layout as SP_DEVICE_INTERFACE_DATA (28 bytes in 32-bit, 32 in 64-bit processes).
struct DeviceInterfaceData {
    uint32_t cbSize;
    Guid interfaceClassGuid;
    uint32_t flags;
    uintptr_t reserved;
};

// SP_DEVICE_INTERFACE_DETAIL_DATA_A: u32 cbSize, then the zero-terminated device path.
constexpr size_t kDetailPathOffset = 4;
// Its fixed part as the platform's packing makes it: 5 in 32-bit, 8 in 64-bit processes.
constexpr uint32_t kDetailFixedSize = sizeof(void*) == 8 ? 8u : 5u;

// Same layout as Win32 OVERLAPPED. Backends other than Win32 keep their bookkeeping of a
// pending transfer in internal/internalHigh; the core only zeroes it and sets event.
struct Overlapped {
    uintptr_t internal;
    uintptr_t internalHigh;
    uint32_t offset;
    uint32_t offsetHigh;
    OsHandle event;
};

// Win32 values the core passes through.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 0x1u;
constexpr uint32_t kFileShareWrite = 0x2u;
constexpr uint32_t kOpenExisting = 3u;
constexpr uint32_t kFileAttributeNormal = 0x80u;
constexpr uint32_t kFileFlagOverlapped = 0x40000000u;

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kErrorDeviceNotConnected = 1167;
constexpr uint32_t kErrorSemTimeout = 121;

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

class OsBackend {
  public:
    virtual ~OsBackend() = default;

    // SetupDiGetClassDevsA(classGuid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE).
    // A device-information set, or kInvalidHandle.
    virtual OsHandle SetupDiGetClassDevs(const Guid& classGuid) = 0;
    // SetupDiEnumDeviceInterfaces(set, NULL, classGuid, memberIndex, data).
    virtual bool SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& classGuid,
                                             uint32_t memberIndex, DeviceInterfaceData* data) = 0;
    // SetupDiGetDeviceInterfaceDetailA(set, data, detail, detailSize, requiredSize, NULL).
    // detail may be null with detailSize 0 to learn the size (fails with 122).
    virtual bool SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data,
                                                 void* detail, uint32_t detailSize,
                                                 uint32_t* requiredSize) = 0;
    // SetupDiDestroyDeviceInfoList(set).
    virtual bool SetupDiDestroyDeviceInfoList(OsHandle set) = 0;

    // CreateFileA(path, access, share, NULL, disposition, flagsAndAttributes, NULL).
    virtual OsHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                 uint32_t creationDisposition, uint32_t flagsAndAttributes) = 0;
    // CloseHandle(h).
    virtual bool CloseHandle(OsHandle h) = 0;

    // ReadFile / WriteFile. overlapped null: synchronous. With a record on an overlapped handle:
    // completes at once (true) or fails with ERROR_IO_PENDING while the transfer goes on.
    virtual bool ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                          Overlapped* overlapped) = 0;
    virtual bool WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                           Overlapped* overlapped) = 0;

    // CreateEventA(NULL, manualReset TRUE, initialState FALSE, NULL); kInvalidHandle stands for
    // the NULL that Win32 returns on failure.
    virtual OsHandle CreateEventA() = 0;
    // WaitForMultipleObjects(count, handles, waitAll, ms): WAIT_OBJECT_0.., WAIT_TIMEOUT,
    // WAIT_FAILED.
    virtual uint32_t WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                            uint32_t ms) = 0;
    // CancelIo(h): cancels the I/O the calling thread started on h.
    virtual bool CancelIo(OsHandle h) = 0;
    // GetOverlappedResult(h, overlapped, done, wait).
    virtual bool GetOverlappedResult(OsHandle h, Overlapped* overlapped, uint32_t* done,
                                     bool wait) = 0;
    // DeviceIoControl(h, code, in, inSize, out, outSize, returned, NULL): synchronous.
    virtual bool DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize,
                                 void* out, uint32_t outSize, uint32_t* returned) = 0;

    // GetLastError() of the calling thread.
    virtual uint32_t GetLastError() = 0;
};

// The backend the build was made for (Win32 on Windows, the POSIX stand-in elsewhere).
OsBackend& PlatformBackend();
// The backend in use: the platform's unless a test installed another.
OsBackend& Backend();
// Installs a backend (nullptr: back to the platform's). Not for use while calls run.
void SetBackend(OsBackend* backend);

}  // namespace hxlink
