// The machine-wide logger lock on POSIX: flock on a lock file. The kernel drops the lock with the
// last descriptor, so a holder that crashed never blocks the next copy.
//
// The file lives in the device root, where every user who can reach the loggers meets it. When
// the root does not take it (missing, or read-only to this user and no lock file there yet), a
// per-user lock beside the mailslot directory still keeps this user's copies apart.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "system.h"

namespace hx {
namespace {

constexpr char kLockName[] = "KPKN63Update.lock";

std::string DeviceRoot() {
    const char* root = std::getenv("HXLINKKIT_DEVICE_ROOT");
    return root != nullptr && root[0] != '\0' ? root : "/run/hxlinkkit";
}

std::string UserLockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/" + kLockName;
    return "/tmp/KPKN63Update-" + std::to_string(static_cast<unsigned long>(getuid())) + ".lock";
}

enum class Outcome { Taken, Busy, Unusable };

// Opens (or creates) the lock file at path and tries to lock it without waiting.
Outcome TryLock(const std::string& path, bool mustBeOwn, int* fdOut) {
    // Never follow a link planted there, never wait on a FIFO.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0644);
    if (fd >= 0) {
        // Others only need to open it for reading to lock it, whatever our umask said.
        fchmod(fd, 0644);
    } else {
        fd = open(path.c_str(), O_RDONLY | kFlags);
        if (fd < 0) return Outcome::Unusable;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (mustBeOwn && st.st_uid != getuid())) {
        close(fd);
        return Outcome::Unusable;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        close(fd);
        return errno == EWOULDBLOCK ? Outcome::Busy : Outcome::Unusable;
    }
    *fdOut = fd;
    return Outcome::Taken;
}

}  // namespace

intptr_t PlatformLockLoggers() {
    int fd = -1;
    switch (TryLock(DeviceRoot() + "/" + kLockName, false, &fd)) {
        case Outcome::Taken:
            return fd;
        case Outcome::Busy:
            return -1;
        case Outcome::Unusable:
            break;
    }
    // Without a place to lock, nothing is touched: safer than a logger written by two copies.
    return TryLock(UserLockPath(), true, &fd) == Outcome::Taken ? fd : -1;
}

void PlatformUnlockLoggers(intptr_t token) {
    // The file stays: removing it would let a copy that opened it just before lock a name that
    // no longer exists while a third copy locks a new file.
    if (token >= 0) close(static_cast<int>(token));
}

}  // namespace hx
