// CreateFileA, CloseHandle, ReadFile/WriteFile and DeviceIoControl over SOCK_SEQPACKET sockets.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "link/os/posix/backend.h"
#include "link/os/posix/socket.h"
#include "link/os/posix/standin.h"

namespace hxlink::posix {

namespace {

// Largest device-control request we put in one message.
constexpr uint32_t kMaxControlInput = 64 * 1024;

// Devices and pipes alike: a link is not followed (it may lead anywhere), and a socket in a
// directory that others may write to is not trusted. 0 when the path may be connected to.
uint32_t RefusedPath(const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) return kErrorFileNotFound;
    const std::string p = path;
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return 0;  // the library opens only full paths
    const std::string dir = slash == 0 ? "/" : p.substr(0, slash);
    std::string why;
    if (CheckDirectory(dir, &why) == DirTrust::Untrusted) {
        WarnUntrusted("device directory", dir, why);
        return kErrorAccessDenied;
    }
    return 0;
}

}  // namespace

OsHandle PosixBackend::CreateFileA(const char* path, uint32_t, uint32_t, uint32_t,
                                   uint32_t flagsAndAttributes) {
    if (path == nullptr) {
        SetEmulatedLastError(kErrorInvalidParameter);
        return kInvalidHandle;
    }
    uint32_t error = RefusedPath(path);
    if (error != 0) {
        SetEmulatedLastError(error);
        return kInvalidHandle;
    }
    const int fd = ConnectSeqpacket(path, kSyncLimitMs, &error);
    if (fd < 0) {
        SetEmulatedLastError(error);
        return kInvalidHandle;
    }
    auto file = std::make_shared<File>(fd, (flagsAndAttributes & kFileFlagOverlapped) != 0);
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.Add(std::move(file));
}

bool PosixBackend::CloseHandle(OsHandle h) {
    Object doomed;  // released after the lock, so the socket closes outside it
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(h);
    if (it == table.objects.end() || std::holds_alternative<std::shared_ptr<DevSet>>(it->second))
        return Fail(kErrorInvalidHandle);
    doomed = std::move(it->second);
    table.objects.erase(it);
    // Transfers still pending on a closed file end as aborted; a closed event is just forgotten.
    std::vector<Overlapped*> aborted;
    for (auto& [ov, op] : table.pending) {
        if (op.file == h) aborted.push_back(ov);
        if (op.event == h) op.event = 0;
    }
    for (Overlapped* ov : aborted) table.Complete(ov, kErrorOperationAborted, 0);
    return true;
}

bool PosixBackend::ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                            Overlapped* overlapped) {
    return Transfer(h, true, buffer, length, done, overlapped);
}

bool PosixBackend::WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                             Overlapped* overlapped) {
    return Transfer(h, false, const_cast<void*>(buffer), length, done, overlapped);
}

bool PosixBackend::Transfer(OsHandle h, bool isRead, void* buffer, uint32_t length, uint32_t* done,
                            Overlapped* overlapped) {
    if (done != nullptr) *done = 0;
    const std::shared_ptr<File> file = Handles().Lookup<File>(h);
    if (!file) return Fail(kErrorInvalidHandle);
    if (buffer == nullptr && length > 0) return Fail(kErrorInvalidParameter);
    if (file->overlapped) {
        if (overlapped == nullptr) return Fail(kErrorInvalidParameter);
        return StartOverlapped(h, isRead, buffer, length, done, overlapped);
    }

    // A synchronous handle: the transfer ends within the bound or fails. An empty transfer
    // succeeds without a message, since an empty message would read as the peer going away.
    uint32_t n = 0;
    uint32_t error = 0;
    const bool ok = length == 0 || TransferUntil(file->fd, isRead, buffer, length, &n, &error,
                                                 MonotonicMs() + kSyncLimitMs) == Io::Done;
    if (overlapped != nullptr) {
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> lock(table.mutex);
        overlapped->internal = ok ? 0 : error;
        overlapped->internalHigh = ok ? n : 0;
        if (auto ev = table.Find<Event>(overlapped->event)) ev->signalled = true;
    }
    if (!ok) return Fail(error);
    if (done != nullptr) *done = n;
    return true;
}

bool PosixBackend::PeekNamedPipe(OsHandle h, void* buffer, uint32_t size, uint32_t* bytesRead,
                                 uint32_t* totalBytesAvail, uint32_t* bytesLeftThisMessage) {
    for (uint32_t* out : {bytesRead, totalBytesAvail, bytesLeftThisMessage})
        if (out != nullptr) *out = 0;
    const std::shared_ptr<File> file = Handles().Lookup<File>(h);
    if (!file) return Fail(kErrorInvalidHandle);
    if (buffer == nullptr && size > 0) return Fail(kErrorInvalidParameter);
    unsigned char none = 0;
    void* into = buffer != nullptr && size > 0 ? buffer : &none;
    ssize_t n = -1;
    do {
        // MSG_TRUNC: the whole length of the next message, however much of it is copied.
        n = recv(file->fd, into, size, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;  // nothing there
        return Fail(WinErrorFromErrno(errno));
    }
    if (n == 0) return Fail(kErrorDeviceNotConnected);  // devices send no empty messages
    const auto length = static_cast<uint32_t>(n);
    const uint32_t copied = length < size ? length : size;
    // The whole queue of a SOCK_SEQPACKET socket, every message counted.
    int queued = 0;
    const uint32_t total = ioctl(file->fd, FIONREAD, &queued) == 0 && queued > 0
                               ? static_cast<uint32_t>(queued)
                               : length;
    if (bytesRead != nullptr) *bytesRead = copied;
    if (totalBytesAvail != nullptr) *totalBytesAvail = total;
    if (bytesLeftThisMessage != nullptr) *bytesLeftThisMessage = length - copied;
    return true;
}

bool PosixBackend::DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize,
                                   void* out, uint32_t outSize, uint32_t* returned) {
    if (returned != nullptr) *returned = 0;
    const std::shared_ptr<File> file = Handles().Lookup<File>(h);
    if (!file) return Fail(kErrorInvalidHandle);
    if ((in == nullptr && inSize > 0) || (out == nullptr && outSize > 0) ||
        inSize > kMaxControlInput || outSize > kMaxControlInput)
        return Fail(kErrorInvalidParameter);

    const int64_t deadline = MonotonicMs() + kSyncLimitMs;
    uint32_t n = 0;
    uint32_t error = 0;
    std::vector<uint8_t> message(4 + static_cast<size_t>(inSize > outSize ? inSize : outSize));

    // Answers left over from an earlier request that ran out of time must not pass for ours.
    for (;;) {
        const Io io = TryRecv(file->fd, message.data(), 4, &n, &error);
        if (io == Io::WouldBlock) break;
        if (io == Io::Failed) return Fail(error);
    }

    for (int i = 0; i < 4; ++i) message[i] = static_cast<uint8_t>(code >> (8 * i));
    if (inSize > 0) std::memcpy(message.data() + 4, in, inSize);
    if (TransferUntil(file->fd, false, message.data(), 4 + inSize, &n, &error, deadline) !=
        Io::Done)
        return Fail(error);

    if (TransferUntil(file->fd, true, message.data(), 4 + outSize, &n, &error, deadline) !=
        Io::Done)
        return Fail(error);
    if (n < 4) return Fail(kErrorGenFailure);  // no room for a result: not an answer
    const uint32_t result =
        static_cast<uint32_t>(message[0]) | static_cast<uint32_t>(message[1]) << 8 |
        static_cast<uint32_t>(message[2]) << 16 | static_cast<uint32_t>(message[3]) << 24;
    if (result != 0) return Fail(result);
    const uint32_t got = n - 4;
    if (got > 0) std::memcpy(out, message.data() + 4, got);
    if (returned != nullptr) *returned = got;
    return true;
}

}  // namespace hxlink::posix
