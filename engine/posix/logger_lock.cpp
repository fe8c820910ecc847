// The machine-wide logger lock on POSIX: flock on the device root folder itself and on each
// interface class folder in it, opened read-only. Every user who can reach the loggers can open
// them, nobody needs a file of their own, and a second root that reaches a class folder (or the
// whole root) through a symbolic link meets the same lock there. The kernel drops the locks with
// the last descriptor, so a holder that crashed never blocks the next copy.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "engine/posix/names.h"
#include "engine/system.h"
#include "link/common/driver_mode.h"

namespace hx {
namespace {

// Never waits on a FIFO or a device put there: only a folder opens.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::string DeviceRoot() {
    const char* env = std::getenv("HXLINKKIT_DEVICE_ROOT");
    std::string root = env != nullptr && env[0] != '\0' ? env : "/run/hxlinkkit";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

LockFault FaultOf(int error) {
    switch (error) {
        case EWOULDBLOCK:
            return LockFault::Busy;
        case ENOENT:
            return LockFault::Missing;
        case ENOTDIR:
        case ELOOP:
            return LockFault::WrongKind;
        case EACCES:
        case EPERM:
            return LockFault::NoPermission;
        case EMFILE:
        case ENFILE:
            return LockFault::TooManyFiles;
        case ENOMEM:
            return LockFault::NoMemory;
        default:
            return LockFault::Other;
    }
}

void Fail(LockFailure* why, int error, const std::string& where) {
    if (why == nullptr) return;
    why->fault = FaultOf(error);
    why->where = NameFromBytes(where);
    why->error = error;
}

// 0 locked; otherwise the error that kept it from being locked.
int LockFolder(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

constexpr size_t kClasses = 2;
const hxlink::Guid* const kClassGuids[kClasses] = {&hxlink::kPrimaryInterfaceGuid,
                                                   &hxlink::kAlternateInterfaceGuid};

// A lock this process holds: the root's descriptor (the token) and its class folders' (-1 where
// there is none). More than one only when the device root changed between takes.
struct Held {
    int root = -1;
    int classes[kClasses] = {-1, -1};
};
std::mutex g_heldMutex;
Held g_held[8];

void CloseAll(const Held& h) {
    for (const int fd : h.classes) {
        if (fd >= 0) close(fd);
    }
    close(h.root);
}

}  // namespace

intptr_t PlatformLockLoggers(LockFailure* why) {
    const std::string root = DeviceRoot();
    Held h;
    h.root = open(root.c_str(), kFolderFlags);
    if (h.root < 0) {
        Fail(why, errno, root);
        return -1;
    }
    if (const int error = LockFolder(h.root); error != 0) {
        close(h.root);
        Fail(why, error, root);
        return -1;
    }
    // Always in the same order, so two copies that meet in a class folder through different
    // roots cannot each hold what the other needs next.
    for (size_t i = 0; i < kClasses; ++i) {
        const std::string name = hxlink::GuidText(*kClassGuids[i]);
        const int fd = openat(h.root, name.c_str(), kFolderFlags);
        const int error = fd < 0 ? errno : LockFolder(fd);
        if (fd < 0 && (error == ENOENT || error == ENOTDIR)) continue;  // no logger can be there
        if (fd >= 0) h.classes[i] = fd;
        if (error != 0) {
            CloseAll(h);
            Fail(why, error, root + "/" + name);
            return -1;
        }
    }
    std::lock_guard<std::mutex> lock(g_heldMutex);
    for (Held& slot : g_held) {
        if (slot.root >= 0) continue;
        slot = h;
        return h.root;
    }
    CloseAll(h);
    Fail(why, ENOMEM, root);
    return -1;
}

void PlatformUnlockLoggers(intptr_t token) {
    if (token < 0) return;
    Held h;
    {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        for (Held& slot : g_held) {
            if (slot.root != token) continue;
            h = slot;
            slot = Held{};
        }
    }
    if (h.root >= 0) CloseAll(h);
}

}  // namespace hx
