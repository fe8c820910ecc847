#include "sim/posix/socket_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hxsim::posix {

namespace {

bool Address(const std::string& path, sockaddr_un* addr) {
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    // The terminating NUL must fit too: with Linux's 108-byte sun_path the longest path is 107
    // characters.
    if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether someone accepts connections on the socket file at addr.
bool Served(const sockaddr_un& addr) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // EAGAIN from a non-blocking connect means a full backlog, so someone is listening; a dead
    // server's file gives ECONNREFUSED.
    const bool live =
        connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    close(fd);
    return live;
}

}  // namespace

bool SocketFile::Set(Mode mode, std::string* error) {
    if (mode == mode_) return true;
    Remove();
    if (mode == Mode::Absent) return true;

    sockaddr_un addr;
    if (!Address(path_, &addr)) {
        *error = "path too long for a socket address: " + path_;
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int rc = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE) {
        struct stat st;
        // lstat does not follow links, so a symlink counts as a file of another kind and is kept.
        if (lstat(path_.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            close(fd);
            *error = "exists and is not a socket: " + path_;
            return false;
        }
        if (Served(addr)) {
            close(fd);
            *error = "already served by another process: " + path_;
            return false;
        }
        unlink(path_.c_str());  // left behind by a server that did not end cleanly
        rc = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    }
    if (rc != 0 || (mode == Mode::Listening && listen(fd, 16) != 0)) {
        *error = path_ + ": " + std::strerror(errno);
        // Closed after the message is built, since close may change errno.
        close(fd);
        return false;
    }
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
    fd_ = fd;
    mode_ = mode;
    return true;
}

void SocketFile::Remove() {
    if (mode_ == Mode::Absent) return;
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    mode_ = Mode::Absent;
}

}  // namespace hxsim::posix
