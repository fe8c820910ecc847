// The POSIX stand-in for the Win32 operations the link core uses: device interfaces are socket
// files in a class directory, and devices and pipes are SOCK_SEQPACKET connections. The objects
// behind its handles live in one table.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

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

// A device-information set: the interfaces of one class as they were when it was built.
struct DevSet {
    Guid guid{};
    std::vector<std::string> paths;
};

// An open device or pipe: a connected SOCK_SEQPACKET socket.
struct File {
    File(int f, bool ov) : fd(f), overlapped(ov) {}
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int fd;
    bool overlapped;  // opened with FILE_FLAG_OVERLAPPED
};

// A manual-reset event. Only the completion of an overlapped transfer signals it.
struct Event {
    bool signalled = false;
};

// An overlapped transfer that did not complete when it started. It makes progress only while
// its owner waits (WaitForMultipleObjects, GetOverlappedResult), so nothing is ever written to
// a buffer behind the caller's back.
struct PendingOp {
    OsHandle file = 0;
    std::shared_ptr<File> fileObj;
    bool isRead = false;
    void* buffer = nullptr;
    uint32_t length = 0;
    OsHandle event = 0;
    std::thread::id thread;
};

using Object = std::variant<std::shared_ptr<DevSet>, std::shared_ptr<File>, std::shared_ptr<Event>>;

// The Overlapped record's internal field holds this while its transfer is pending, and the
// Windows error code (0: success) once it has finished; internalHigh holds the byte count.
constexpr uintptr_t kStatusPending = 0x103;

struct HandleTable {
    std::mutex mutex;  // guards everything below
    std::unordered_map<OsHandle, Object> objects;
    std::unordered_map<Overlapped*, PendingOp> pending;
    OsHandle next = 0x100;

    OsHandle Add(Object object);
    template <typename T>
    std::shared_ptr<T> Find(OsHandle h) {
        auto it = objects.find(h);
        if (it == objects.end()) return nullptr;
        auto* p = std::get_if<std::shared_ptr<T>>(&it->second);
        return p != nullptr ? *p : nullptr;
    }
    // The same for a caller that does not hold the lock.
    template <typename T>
    std::shared_ptr<T> Lookup(OsHandle h) {
        std::lock_guard<std::mutex> lock(mutex);
        return Find<T>(h);
    }
    // Ends a pending transfer: records its outcome in the Overlapped record, signals its event.
    void Complete(Overlapped* ov, uint32_t error, uint32_t bytes);
    // One nonblocking step of a pending transfer; true when it has finished.
    bool Step(Overlapped* ov);
};

HandleTable& Handles();

}  // namespace hxlink::posix
