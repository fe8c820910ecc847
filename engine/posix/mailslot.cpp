// The mailslot client on POSIX. "\\.\mailslot\NAME" is the datagram socket
// $XDG_RUNTIME_DIR/mailslot/NAME, or /tmp/mailslot-<uid>/NAME, that the viewer binds.
//
// The kernel queues only a handful of datagrams for a socket, so sending each record straight
// away would either lose records (not waiting) or hold up the update (waiting). Records go into a
// queue instead, and one sender thread waits for the viewer on the update's behalf.
#include "engine/posix/mailslot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "res/string_table.h"

namespace hx::mailslot {
namespace {

constexpr char16_t kMailslotPrefix[] = u"\\\\.\\mailslot\\";
constexpr size_t kMaxMessage = 65536;
constexpr size_t kMaxTargets = 64;
// What the program's exit grants the queue when it was not drained before.
constexpr std::chrono::milliseconds kExitDrain{1000};

struct Target {
    std::string dir;
    std::string path;
};

struct Pending {
    const Target* target = nullptr;
    std::vector<uint8_t> bytes;
};

std::string MailslotDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/mailslot";
    return "/tmp/mailslot-" + std::to_string(static_cast<unsigned long>(getuid()));
}

// Records hold hex dumps of the image: they go only to a viewer of this user, in a folder that
// nobody else can change (so the socket checked is the socket connected to).
bool OwnedByUs(const Target& target) {
    struct stat st {};
    if (lstat(target.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    if (lstat(target.path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    return st.st_uid == geteuid();
}

// A datagram socket connected to the target's viewer; -1 when none is bound there, or it is not
// ours.
int Connect(const Target& target) {
    if (!OwnedByUs(target)) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (target.path.size() >= sizeof addr.sun_path) return -1;
    target.path.copy(addr.sun_path, target.path.size());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Sender {
  public:
    // Index of the target in the table, added when new; -1 when the table is full.
    intptr_t Intern(Target target) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < targets_.size(); ++i) {
            if (targets_[i].path == target.path) return static_cast<intptr_t>(i);
        }
        if (targets_.size() >= kMaxTargets) return -1;
        targets_.push_back(std::move(target));
        return static_cast<intptr_t>(targets_.size() - 1);
    }

    bool Push(intptr_t handle, const uint8_t* data, size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle < 0 || static_cast<size_t>(handle) >= targets_.size()) return false;
        if (queue_.size() >= kQueueLimit || stopping_ || !StartLocked()) return false;
        Pending p;
        p.target = &targets_[static_cast<size_t>(handle)];
        p.bytes.assign(data, data + length);
        queue_.push_back(std::move(p));
        queued_.notify_one();
        return true;
    }

    bool Drain(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return idle_.wait_for(lock, limit, [this] { return queue_.empty() && !busy_; });
    }

    // Ends the sender thread; what is still queued is dropped.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable()) return;
            stopping_ = true;
            queued_.notify_one();
        }
        const char byte = 1;
        while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }

  private:
    bool StartLocked() {
        if (thread_.joinable()) return true;
        if (wake_[0] < 0 && pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        std::atexit([] { AtExit(); });
        return true;
    }

    static void AtExit();

    void Run() {
        for (;;) {
            Pending p;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                busy_ = false;
                if (queue_.empty()) idle_.notify_all();
                queued_.wait(lock, [this] { return !queue_.empty() || stopping_; });
                if (stopping_) break;
                p = std::move(queue_.front());
                queue_.pop_front();
                busy_ = true;
            }
            Deliver(p);
        }
        if (conn_ >= 0) close(conn_);
        conn_ = -1;
    }

    // Sends one message, waiting as long as the viewer's socket is full. A viewer that went away
    // is looked for once more (a new one may have taken its place); without one the message is
    // dropped.
    void Deliver(const Pending& p) {
        bool reconnected = false;
        for (;;) {
            if (conn_ < 0 || connTarget_ != p.target) {
                if (conn_ >= 0) close(conn_);
                conn_ = Connect(*p.target);
                connTarget_ = p.target;
                reconnected = true;
                if (conn_ < 0) return;
            }
            const ssize_t n =
                send(conn_, p.bytes.data(), p.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) return;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitForRoom()) return;
                continue;
            }
            close(conn_);
            conn_ = -1;
            if (reconnected) return;
        }
    }

    // False when the sender is being stopped.
    bool WaitForRoom() {
        for (;;) {
            pollfd pfd[2] = {{conn_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
            const int ready = poll(pfd, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || pfd[1].revents != 0) return false;
            return true;
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable idle_;
    std::deque<Target> targets_;  // a deque: queued records point at their target
    std::deque<Pending> queue_;
    bool busy_ = false;  // the sender holds a message taken off the queue
    bool stopping_ = false;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    // The sender thread's own.
    int conn_ = -1;
    const Target* connTarget_ = nullptr;
};

// Never destroyed: the sender thread may outlive every static object on a fast exit.
Sender& TheSender() {
    static Sender* sender = new Sender;
    return *sender;
}

void Sender::AtExit() {
    TheSender().Drain(kExitDrain);
    TheSender().Stop();
}

}  // namespace

intptr_t Open(const std::u16string& name) {
    const std::u16string prefix(kMailslotPrefix);
    if (name.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string slot = Utf16ToUtf8(name.substr(prefix.size()));
    if (slot.empty() || slot.find('/') != std::string::npos || slot == "." || slot == "..") {
        return -1;
    }
    Target target;
    target.dir = MailslotDir();
    target.path = target.dir + "/" + slot;
    // The call fails at once when no viewer is there; the record itself goes through the queue.
    const int probe = Connect(target);
    if (probe < 0) return -1;
    close(probe);
    return TheSender().Intern(std::move(target));
}

bool Write(intptr_t handle, const void* data, uint32_t length, uint32_t* written) {
    *written = 0;
    if (length > kMaxMessage || (data == nullptr && length != 0)) return false;
    if (!TheSender().Push(handle, static_cast<const uint8_t*>(data), length)) return false;
    *written = length;
    return true;
}

void Close(intptr_t) {
    // The handle names a table entry; the connection belongs to the sender.
}

bool Drain(std::chrono::milliseconds limit) {
    return TheSender().Drain(limit);
}

}  // namespace hx::mailslot
