#include "tests/link/posix/raw_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace hxtest {

RawEndpoint::RawEndpoint(std::string path, Handler handler, bool start)
    : path_(std::move(path)), handler_(std::move(handler)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(fd);
        return;
    }
    listener_ = fd;
    ok_ = true;
    if (start) Start();
}

void RawEndpoint::Start() {
    if (ok_ && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

RawEndpoint::~RawEndpoint() {
    if (!ok_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    const char b = 1;
    (void)!write(wake_[1], &b, 1);
    if (thread_.joinable()) thread_.join();
    Shutdown();
    close(wake_[0]);
    close(wake_[1]);
}

void RawEndpoint::Run() {
    Bytes buf(65536);
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
        unsigned closings = 0;
        int listener = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            listener = listener_;
            closings = closings_;
            fds.push_back({listener, POLLIN, 0});  // poll ignores -1
            for (int c : conns_) fds.push_back({c, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        if (fds[0].revents != 0) {
            char drain[16];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Not after a shutdown: the descriptor polled may be gone.
            const int c = listener_ == listener && listener >= 0
                              ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)
                              : -1;
            if (c >= 0) {
                conns_.push_back(c);
                ++accepted_;
                changed_.notify_all();
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            {
                // A handler (or another thread) closed connections: the descriptors polled
                // may now name other files.
                std::lock_guard<std::mutex> lock(mutex_);
                if (closings_ != closings) break;
            }
            const ssize_t n = recv(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0) continue;
            if (n == 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                for (size_t k = 0; k < conns_.size(); ++k) {
                    if (conns_[k] == fds[i].fd) {
                        close(conns_[k]);
                        conns_.erase(conns_.begin() + static_cast<std::ptrdiff_t>(k));
                        changed_.notify_all();
                        break;
                    }
                }
                continue;
            }
            Bytes message(buf.begin(), buf.begin() + n);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(message);
                changed_.notify_all();
            }
            if (handler_) handler_(*this, fds[i].fd, message);
        }
    }
}

bool RawEndpoint::Send(int conn, const Bytes& message) {
    return send(conn, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
           static_cast<ssize_t>(message.size());
}

bool RawEndpoint::SendLatest(const Bytes& message) {
    int conn = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!conns_.empty()) conn = conns_.back();
    }
    return conn >= 0 && Send(conn, message);
}

void RawEndpoint::CloseConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int c : conns_) close(c);
    conns_.clear();
    ++closings_;
    changed_.notify_all();
}

void RawEndpoint::Shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ >= 0) {
        // Closing the listener drops the connections waiting in its backlog as well.
        close(listener_);
        listener_ = -1;
        unlink(path_.c_str());
    }
    for (int c : conns_) close(c);
    conns_.clear();
    ++closings_;
    changed_.notify_all();
}

Bytes RawEndpoint::Message(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return i < messages_.size() ? messages_[i] : Bytes{};
}

size_t RawEndpoint::MessageCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

bool RawEndpoint::WaitMessages(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return messages_.size() >= n; });
}

bool RawEndpoint::WaitAccepted(int n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return accepted_ >= n; });
}

int RawEndpoint::Accepted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool RawEndpoint::WaitIdle(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        if (!conns_.empty()) return false;
        if (listener_ < 0) return true;
        pollfd p{listener_, POLLIN, 0};
        return poll(&p, 1, 0) == 0;  // nothing waiting to be accepted
    });
}

Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

}  // namespace hxtest
