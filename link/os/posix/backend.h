// The POSIX stand-in for the Win32 operations the link core uses: device interfaces are socket
// files in a class directory, and devices and pipes are SOCK_SEQPACKET connections.
#pragma once

#include "link/os/backend.h"

namespace hxlink::posix {

// Bound of every synchronous transfer and device control.
constexpr int kSyncLimitMs = static_cast<int>(kSyncCallLimitMs);

class PosixBackend final : public OsBackend {
  public:
    OsHandle SetupDiGetClassDevs(const Guid& classGuid) override;
    bool SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& classGuid, uint32_t memberIndex,
                                     DeviceInterfaceData* data) override;
    bool SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data, void* detail,
                                         uint32_t detailSize, uint32_t* requiredSize) override;
    bool SetupDiDestroyDeviceInfoList(OsHandle set) override;
    OsHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) override;
    bool CloseHandle(OsHandle h) override;
    bool ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                  Overlapped* overlapped) override;
    bool WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                   Overlapped* overlapped) override;
    bool PeekNamedPipe(OsHandle h, void* buffer, uint32_t size, uint32_t* bytesRead,
                       uint32_t* totalBytesAvail, uint32_t* bytesLeftThisMessage) override;
    OsHandle CreateEventA() override;
    uint32_t WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                    uint32_t ms) override;
    bool CancelIo(OsHandle h) override;
    bool GetOverlappedResult(OsHandle h, Overlapped* overlapped, uint32_t* done,
                             bool wait) override;
    bool DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* returned) override;
    uint32_t GetLastError() override;

  private:
    bool Transfer(OsHandle h, bool isRead, void* buffer, uint32_t length, uint32_t* done,
                  Overlapped* overlapped);
    bool StartOverlapped(OsHandle h, bool isRead, void* buffer, uint32_t length, uint32_t* done,
                         Overlapped* overlapped);
};

}  // namespace hxlink::posix
