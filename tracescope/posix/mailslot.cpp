// The POSIX stand-in for the mailslot: a SOCK_DGRAM socket bound at
// $XDG_RUNTIME_DIR/mailslot/NAME (or /tmp/mailslot-<uid>/NAME), in a directory of mode 0700.
#include "tracescope/mailslot.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tracescope/posix/stop.h"

namespace tracescope {

struct Mailslot {
    int fd = -1;
    size_t takenAfterStop = 0;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
};

namespace {

// After a stop request, what is already queued is still taken, up to this many messages: a
// sender that keeps sending cannot hold the viewer.
constexpr size_t kTakenAfterStop = 4096;

// Set from a signal handler and from other threads: a lock-free atomic is safe for both.
std::atomic<int> g_stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
int g_stopPipe[2] = {-1, -1};  // readable once a stop was requested
sigset_t g_waitMask;           // the mask while waiting: stop signals let through

void SignalStop() {
    g_stopRequested = 1;
    const char byte = 1;
    const int saved = errno;
    if (g_stopPipe[1] >= 0) (void)!write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

void OnStopSignal(int) {
    SignalStop();
}

std::string ErrnoText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// $XDG_RUNTIME_DIR, or "" when it is not set.
std::string RuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr ? runtime : "";
}

std::string MailslotDirectory() {
    const std::string runtime = RuntimeDirectory();
    if (!runtime.empty()) return runtime + "/mailslot";
    return "/tmp/mailslot-" + std::to_string(static_cast<unsigned long>(getuid()));
}

// A runtime directory that is named but missing (no login session made it) is made, private to
// the user, as a session would; its parent must exist.
bool PrepareRuntimeDirectory(std::string& error) {
    const std::string runtime = RuntimeDirectory();
    if (runtime.empty() || mkdir(runtime.c_str(), 0700) == 0 || errno == EEXIST) return true;
    error = ErrnoText("cannot create XDG_RUNTIME_DIR " + runtime, errno);
    return false;
}

// The directory must be ours and closed to everyone else: in /tmp anyone could have made it first.
bool PrepareDirectory(const std::string& dir, std::string& error) {
    if (mkdir(dir.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) {
        error = ErrnoText("cannot create " + dir, errno);
        return false;
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        error = ErrnoText("cannot inspect " + dir, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " exists and is not a directory";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = dir + " belongs to another user";
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) != 0) {
        error = ErrnoText("cannot set mode 0700 on " + dir, errno);
        return false;
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file left by a viewer that did not end cleanly is removed; a live owner is not.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& addr, std::string& error) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = ErrnoText("cannot inspect " + path, errno);
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        error = path + " exists and is not a socket; not touching it";
        return false;
    }
    const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        error = ErrnoText("socket", errno);
        return false;
    }
    const int rc = connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    close(probe);
    if (rc == 0) {
        error = "another viewer already owns " + path;
        return false;
    }
    if (err != ECONNREFUSED) {
        error = ErrnoText("cannot check " + path, err);
        return false;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = ErrnoText("cannot remove the stale " + path, errno);
        return false;
    }
    return true;
}

}  // namespace

int StopEventFd() {
    return g_stopPipe[0];
}

bool StopRequested() {
    return g_stopRequested != 0;
}

const sigset_t* WaitMask() {
    return &g_waitMask;
}

void PrepareProcess() {
    // A reader of our output that goes away shows up as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    // A file size limit makes a write fail (and be named) instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    if (g_stopPipe[0] < 0 && pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_stopPipe[0] = g_stopPipe[1] = -1;  // the flag alone still ends the waits
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Stop signals stay blocked except inside ppoll, so none can slip in between the check of
    // the flag and the wait.
    sigprocmask(SIG_BLOCK, &stopSignals, &g_waitMask);
    sigdelset(&g_waitMask, SIGINT);
    sigdelset(&g_waitMask, SIGTERM);
    sigdelset(&g_waitMask, SIGHUP);
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

Mailslot* CreateOwnedMailslot(const std::string& name, std::string& where, std::string& error) {
    if (!PrepareRuntimeDirectory(error)) return nullptr;
    const std::string dir = MailslotDirectory();
    if (!PrepareDirectory(dir, error)) return nullptr;
    const std::string path = dir + "/" + name;
    sockaddr_un addr{};
    if (!FillAddress(path, addr)) {
        error = path + " is too long for a socket address";
        return nullptr;
    }
    if (!ClearStaleSocket(path, addr, error)) return nullptr;
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = ErrnoText("socket", errno);
        return nullptr;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = errno == EADDRINUSE ? "another viewer already owns " + path
                                    : ErrnoText("cannot bind " + path, errno);
        close(fd);
        return nullptr;
    }
    auto* slot = new Mailslot;
    slot->fd = fd;
    slot->path = path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        slot->dev = st.st_dev;
        slot->ino = st.st_ino;
    }
    where = path;
    return slot;
}

int ReceiveMessage(Mailslot* slot, std::vector<uint8_t>& buffer, size_t& length,
                   std::string& error) {
    for (;;) {
        const bool stopping = g_stopRequested != 0;
        if (stopping && slot->takenAfterStop >= kTakenAfterStop) return 0;
        // Take what is queued before waiting: the queue holds only a few messages. After a stop
        // request, what is already queued is still taken (its sender counted on it), nothing more.
        const ssize_t got = recv(slot->fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (got >= 0) {
            if (stopping) ++slot->takenAfterStop;
            length = static_cast<size_t>(got);
            return 1;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = ErrnoText("recv", errno);
            return -1;
        }
        if (stopping) return 0;
        pollfd pfd[2] = {{slot->fd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        const int ready = ppoll(pfd, 2, nullptr, &g_waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error = ErrnoText("poll", errno);
            return -1;
        }
    }
}

void RequestStop(Mailslot*) {
    SignalStop();
}

void CloseOwnedMailslot(Mailslot* slot) {
    if (slot == nullptr) return;
    struct stat st {};
    if (lstat(slot->path.c_str(), &st) == 0 && st.st_dev == slot->dev && st.st_ino == slot->ino) {
        unlink(slot->path.c_str());
    }
    close(slot->fd);
    delete slot;
}

bool LocalCivilTime(int64_t seconds, CivilTime& out) {
    const auto t = static_cast<time_t>(seconds);
    struct tm tmv {};
    if (localtime_r(&t, &tmv) == nullptr) return false;
    out = CivilTimeOf(tmv);
    return true;
}

}  // namespace tracescope
