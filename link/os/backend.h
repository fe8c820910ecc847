// The thin OS layer under the link core. Each operation is one platform call, named and shaped
// after its Win32 original, so the Win32 backend is a 1:1 forward and the others emulate it.
// Results follow Win32: BOOL-like bools, handles with 0 = cleared and -1 = INVALID_HANDLE_VALUE,
// and a per-thread last error read with GetLastError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/common/guid.h"
#include "link/common/win_errors.h"

namespace hxlink {

using OsHandle = intptr_t;
constexpr OsHandle kInvalidHandle = -1;  // INVALID_HANDLE_VALUE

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

// Longest wait of a synchronous transfer or device control (see Blocking below).
constexpr uint32_t kSyncCallLimitMs = 5000;

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// The seam between the link core and a platform. Rules every backend keeps (the Win32 backend
// by being Windows, the POSIX stand-in and the simulated backend by emulating it), and that the
// core relies on and nothing more:
//
// - Threads. Any operation may be called from any thread; calls on different handles may run at
//   the same time. The core serialises the calls on one slot's handles, so a backend need not
//   order two calls on one handle beyond not corrupting itself. The last error is per thread.
// - Blocking. Enumeration, CreateFileA, CloseHandle, CreateEventA, CancelIo and PeekNamedPipe
//   return without waiting for a device. Synchronous transfers and DeviceIoControl wait for the
//   device, but never longer than about 5 s: then they fail with ERROR_SEM_TIMEOUT (121) and the
//   handle stays usable. Overlapped calls never wait; the waits are WaitForMultipleObjects (at
//   most its limit) and GetOverlappedResult with wait (until the transfer or its cancellation has
//   ended). The simulated backend waits on its virtual clock instead of real time.
// - Progress. A transfer started with an Overlapped record completes at once (true, the event
//   signalled) or is pending (false, ERROR_IO_PENDING (997), the event reset). A pending transfer
//   may progress at any moment until it is collected (on Windows the kernel fills the buffer
//   whenever the device delivers; the POSIX stand-in and the simulated backend only inside the
//   owner's waits). Its event is signalled once it has ended.
// - Buffers and records. The caller owns the buffer, the Overlapped record and the event of a
//   transfer. Both must stay valid, and the buffer unread, from the start until
//   GetOverlappedResult(wait) has returned for that record (after a CancelIo too); after that no
//   backend touches them again. A synchronous call uses its buffer only while it runs.
// - Nothing is lost. A cancelled read takes no message: what the device sends later is read by
//   the next read.
// - Failure. Every failing operation returns false (a handle: kInvalidHandle; a wait:
//   WAIT_FAILED) and sets the last error to a Windows error code; the core only tells apart the
//   codes named above and ERROR_INSUFFICIENT_BUFFER (122) of the detail size query. Operations on
//   a cleared (0), invalid or closed handle fail with ERROR_INVALID_HANDLE (6) and have no effect.
//   I/O on a device that has gone fails; enumeration no longer lists it.
class OsBackend {
  public:
    virtual ~OsBackend() = default;

    // SetupDiGetClassDevsA(classGuid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE).
    // A snapshot of the interfaces of that class present now, or kInvalidHandle. Released by
    // SetupDiDestroyDeviceInfoList only.
    virtual OsHandle SetupDiGetClassDevs(const Guid& classGuid) = 0;
    // SetupDiEnumDeviceInterfaces(set, NULL, classGuid, memberIndex, data). data->cbSize must be
    // sizeof(DeviceInterfaceData). Past the last member: false with ERROR_NO_MORE_ITEMS (259).
    virtual bool SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& classGuid,
                                             uint32_t memberIndex, DeviceInterfaceData* data) = 0;
    // SetupDiGetDeviceInterfaceDetailA(set, data, detail, detailSize, requiredSize, NULL).
    // detail may be null with detailSize 0 to learn the size: false with
    // ERROR_INSUFFICIENT_BUFFER (122) and *requiredSize set. With a buffer of that size whose
    // cbSize is kDetailFixedSize: true, the zero-terminated device path at kDetailPathOffset.
    virtual bool SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data,
                                                 void* detail, uint32_t detailSize,
                                                 uint32_t* requiredSize) = 0;
    // SetupDiDestroyDeviceInfoList(set).
    virtual bool SetupDiDestroyDeviceInfoList(OsHandle set) = 0;

    // CreateFileA(path, access, share, NULL, disposition, flagsAndAttributes, NULL). A device
    // path or a pipe name; kFileFlagOverlapped makes the handle overlapped. kInvalidHandle when
    // nothing answers to the path.
    virtual OsHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                 uint32_t creationDisposition, uint32_t flagsAndAttributes) = 0;
    // CloseHandle(h): a file or an event. Transfers still pending on a closed file end as
    // aborted; their records must still be collected before their buffers are released.
    virtual bool CloseHandle(OsHandle h) = 0;

    // ReadFile / WriteFile. On a synchronous handle (overlapped null): waits for the device,
    // bounded as above, and gives the count. On an overlapped handle with a record: completes at
    // once or is pending, as above; a transfer that failed at once is not pending. One write is
    // one message to the device; one read takes at most one message.
    virtual bool ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                          Overlapped* overlapped) = 0;
    virtual bool WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                           Overlapped* overlapped) = 0;

    // PeekNamedPipe(h, buffer, size, bytesRead, totalBytesAvail, bytesLeftThisMessage). Never
    // waits and takes nothing: what a read would get now. *totalBytesAvail is 0 when nothing is
    // there, otherwise the bytes waiting; *bytesLeftThisMessage the bytes of the next message
    // beyond those copied. Any pointer may be null. A handle that is not a pipe (a real USB
    // driver's) fails with the platform's error, so callers treat failure as "cannot tell".
    virtual bool PeekNamedPipe(OsHandle h, void* buffer, uint32_t size, uint32_t* bytesRead,
                               uint32_t* totalBytesAvail, uint32_t* bytesLeftThisMessage) = 0;

    // CreateEventA(NULL, manualReset TRUE, initialState FALSE, NULL); kInvalidHandle stands for
    // the NULL that Win32 returns on failure.
    virtual OsHandle CreateEventA() = 0;
    // WaitForMultipleObjects(count, handles, waitAll, ms): WAIT_OBJECT_0.., WAIT_TIMEOUT once ms
    // have passed (0: a test that does not wait), WAIT_FAILED for a handle that is no event.
    virtual uint32_t WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                            uint32_t ms) = 0;
    // CancelIo(h): cancels the I/O the calling thread started on h, none of another thread's.
    // A cancelled transfer ends with ERROR_OPERATION_ABORTED (995) and 0 bytes, unless it had
    // completed already; only GetOverlappedResult(wait) tells when the cancel has taken effect.
    virtual bool CancelIo(OsHandle h) = 0;
    // GetOverlappedResult(h, overlapped, done, wait): the outcome and count of the transfer
    // started with that record, also of one that completed at once. Without wait, a pending one
    // fails with ERROR_IO_INCOMPLETE (996).
    virtual bool GetOverlappedResult(OsHandle h, Overlapped* overlapped, uint32_t* done,
                                     bool wait) = 0;
    // DeviceIoControl(h, code, in, inSize, out, outSize, returned, NULL): synchronous, bounded
    // as above; false with the driver's error when it refuses. out is written only up to
    // *returned bytes.
    virtual bool DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize,
                                 void* out, uint32_t outSize, uint32_t* returned) = 0;

    // GetLastError() of the calling thread.
    virtual uint32_t GetLastError() = 0;
};

// The backend the build was made for (Win32 on Windows, the POSIX stand-in elsewhere).
OsBackend& PlatformBackend();

// What the core offers across the seam (library_state.cpp).
// The backend in use: the platform's unless a test installed another.
OsBackend& Backend();
// Installs a backend (nullptr: back to the platform's). Not for use while calls run.
void SetBackend(OsBackend* backend);
// Clears the connection table. Runs when the library is loaded; the platform's load entry
// (DllMain in the Windows build) calls it too.
void OnProcessAttach();

}  // namespace hxlink
