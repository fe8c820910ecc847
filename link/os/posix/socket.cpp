/*
 * Connects SOCK_SEQPACKET sockets and moves single messages over them. TryRecv and TrySend make
 * one attempt that does not block, and TransferUntil repeats them, sleeping in WaitFor between
 * attempts until a deadline on the MonotonicMs clock. System call errors pass through
 * WinErrorFromErrno, so callers find Windows codes in *error, which is written only on failure. No
 * state is kept between calls, and the caller owns the connected descriptor.
 */
#include "link/os/posix/socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "link/os/backend.h"

namespace hxlink::posix {

uint32_t WinErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
        case ECONNREFUSED:  // a socket file nobody serves, or a file that is no socket
            return kErrorFileNotFound;
        case ENOTDIR:
        case ELOOP:
            return kErrorPathNotFound;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case ENOMEM:
        case ENOBUFS:
            return kErrorNotEnoughMemory;
        case EBADF:
        case ENOTSOCK:
            return kErrorInvalidHandle;
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
            return kErrorDeviceNotConnected;
        case ETIMEDOUT:
            return kErrorSemTimeout;
        case EINVAL:
        case EMSGSIZE:
        case EFAULT:
            return kErrorInvalidParameter;
        case EPROTOTYPE:
        case EOPNOTSUPP:
            return kErrorNotSupported;
        default:
            return kErrorGenFailure;
    }
}

// Rounds down to whole milliseconds: 12 s and 345,678,901 ns give 12345. Changes to the wall clock
// do not move it, so deadlines built on it hold.
int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int ConnectSeqpacket(const char* path, int limitMs, uint32_t* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    if (length == 0) {
        *error = kErrorPathNotFound;
        return -1;
    }
    // The path must leave one byte for its terminator, which the copy below includes. On Linux
    // sun_path has 108 bytes, so 107 characters is the longest path accepted.
    if (length >= sizeof addr.sun_path) {
        *error = kErrorFilenameExcedRange;
        return -1;
    }
    std::memcpy(addr.sun_path, path, length + 1);

    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = WinErrorFromErrno(errno);
        return -1;
    }
    const int64_t deadline = MonotonicMs() + limitMs;
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
        // Saved at once, because the calls below may overwrite errno before it is translated.
        const int err = errno;
        if (err == EINTR) continue;
        // A full backlog: the server is there but busy accepting.
        if (err == EAGAIN && MonotonicMs() < deadline) {
            // A Unix socket refused with EAGAIN has no connection in progress to poll for, so the
            // connect is simply repeated after a short pause.
            usleep(5000);
            continue;
        }
        close(fd);
        *error = err == EAGAIN ? kErrorSemTimeout : WinErrorFromErrno(err);
        return -1;
    }
}

Io TryRecv(int fd, void* buf, uint32_t len, uint32_t* got, uint32_t* error) {
    for (;;) {
        const ssize_t n = recv(fd, buf, len, MSG_DONTWAIT);
        if (n > 0) {
            *got = static_cast<uint32_t>(n);
            return Io::Done;
        }
        if (n == 0) {
            *error = kErrorDeviceNotConnected;
            return Io::Failed;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
        *error = WinErrorFromErrno(errno);
        return Io::Failed;
    }
}

Io TrySend(int fd, const void* buf, uint32_t len, uint32_t* sent, uint32_t* error) {
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends
        // the process by default. With it the send fails with EPIPE, reported as
        // kErrorDeviceNotConnected.
        const ssize_t n = send(fd, buf, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            *sent = static_cast<uint32_t>(n);
            return Io::Done;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
        *error = WinErrorFromErrno(errno);
        return Io::Failed;
    }
}

bool WaitFor(int fd, short events, int64_t deadlineMs) {
    for (;;) {
        int timeout = -1;
        if (deadlineMs >= 0) {
            const int64_t left = deadlineMs - MonotonicMs();
            if (left <= 0) return false;
            // The cap keeps the 64-bit remainder within poll's int timeout. With 150 s left the
            // loop polls for 60, 60 and 30 s, checking the deadline before each.
            timeout = left > 60'000 ? 60'000 : static_cast<int>(left);
        }
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, timeout);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // let the next step report the error
    }
}

Io TransferUntil(int fd, bool isRead, void* buf, uint32_t len, uint32_t* done, uint32_t* error,
                 int64_t deadlineMs) {
    for (;;) {
        // The attempt comes before any look at the deadline, so a transfer that is ready succeeds
        // even if the deadline has passed. Readiness is only a hint: if another reader took the
        // message, the loop waits again.
        const Io io =
            isRead ? TryRecv(fd, buf, len, done, error) : TrySend(fd, buf, len, done, error);
        if (io != Io::WouldBlock) return io;
        if (!WaitFor(fd, isRead ? POLLIN : POLLOUT, deadlineMs)) {
            *error = kErrorSemTimeout;
            return Io::Failed;
        }
    }
}

}  // namespace hxlink::posix
