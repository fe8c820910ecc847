/*
 * Serves simulated devices through socket files, one for the device itself and one for each of its
 * two pipes. After Start, a single thread runs Serve, which alone handles sockets, connections and
 * queued replies until Stop has joined it, so that state needs no lock. Each pass brings the
 * sockets in line with the device's presence, sends the replies that are due, polls, and then
 * accepts or receives. A message on the write pipe goes to OnWrite, whose replies wait in a queue
 * for the read pipe; a message on the device socket is answered at once from OnControl.
 */
#include "sim/posix/device_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "link/common/driver_mode.h"
#include "link/common/win_errors.h"
#include "link/os/posix/standin.h"
#include "sim/posix/socket_file.h"

namespace hxsim::posix {

namespace {

using hxlink::DriverMode;
using hxlink::sim::Endpoint;

// How often presence and refused opens are looked at again while nothing happens.
constexpr int kSyncPeriodMs = 20;
// Room for the answer of a device control; the library cuts it to its own buffer.
constexpr uint32_t kControlOutSize = 256;
constexpr size_t kMaxMessage = 64 * 1024;
using hxlink::kErrorGenFailure;
using hxlink::kErrorInvalidParameter;

// Creation order: pipes before the device, so a device that can be found can be opened whole.
constexpr Endpoint kCreateOrder[] = {Endpoint::ReadPipe, Endpoint::WritePipe, Endpoint::Device};
// The reverse of creation: the device goes first, so that no one finds a device whose pipes are
// already gone.
constexpr Endpoint kRemoveOrder[] = {Endpoint::Device, Endpoint::WritePipe, Endpoint::ReadPipe};

// A steady clock, so that setting the system time neither delays replies nor releases them early.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool MakeDirs(const std::string& path, std::string* error) {
    // Makes every leading part in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 keeps the
    // leading slash from being cut off as an empty part.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST is also what mkdir says when a plain file has the name, so the result is checked once
    // more here. An empty path fails here too.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + ": not a directory";
        return false;
    }
    return true;
}

std::string HexHead(const char* what, const uint8_t* p, size_t n) {
    std::string line = std::string(what) + " " + std::to_string(n) + " bytes:";
    // A space, two hex digits and the terminating zero fill the four bytes exactly.
    char hex[4];
    for (size_t i = 0; i < n && i < 16; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", p[i]);
        line += hex;
    }
    if (n > 16) line += " ...";
    return line;
}

// Lowest byte first: 31 is written as 1f 00 00 00.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// One accepted connection. The descriptor is a plain int that nothing closes by itself, so entries
// leave the list only through CloseConn or CloseAll.
struct Conn {
    int fd;
    Endpoint ep;
    // Whether a message came on it. The library's enumeration connects to a device socket and
    // closes at once, to see that it is served: such a connection is nothing and not logged.
    bool spoke = false;
};

struct ServedDevice {
    std::string name;
    DriverMode mode = DriverMode::SynchronousPipes;
    std::shared_ptr<hxlink::sim::Device> device;
    std::string classDir;
    std::string path;
    SocketFile sockets[3];  // indexed by Endpoint
    std::vector<Conn> conns;
    std::multimap<int64_t, std::vector<uint8_t>> replies;  // by due time, then arrival
    bool present = false;
    bool socketError = false;  // reported once, retried quietly

    SocketFile& Socket(Endpoint ep) { return sockets[static_cast<int>(ep)]; }
};

struct DeviceServer::State {
    std::string root;
    ServerLog log;
    bool verbose = false;
    std::vector<std::unique_ptr<ServedDevice>> devices;
    std::thread thread;
    std::atomic<bool> stopping{false};
    // Serve polls wake[0] and Stop writes to wake[1], so that stopping need not wait for the poll
    // to time out. Both are -1 while the server is not running.
    int wake[2] = {-1, -1};
    // Also tells Sync whether a device appeared while serving, which is logged, or was there at
    // Start, which is not.
    bool started = false;
    std::vector<uint8_t> buf = std::vector<uint8_t>(kMaxMessage);  // one message at a time

    void Log(const ServedDevice& d, const std::string& line) {
        if (log) log(d.name, line);
    }
    void CloseConn(ServedDevice& d, size_t i, const char* why);
    void CloseAll(ServedDevice& d);
    bool Sync(ServedDevice& d, std::string* error);
    void SendDue(ServedDevice& d);
    void Accept(ServedDevice& d, Endpoint ep);
    // False when the connection was closed.
    bool Receive(ServedDevice& d, size_t i);
    void Serve();
};

// Erasing shifts the later connections down, so after this call index i no longer stands for the
// same connection.
void DeviceServer::State::CloseConn(ServedDevice& d, size_t i, const char* why) {
    if (d.conns[i].ep != Endpoint::Device || d.conns[i].spoke)
        Log(d, std::string(EndpointName(d.conns[i].ep)) + " closed (" + why + ")");
    close(d.conns[i].fd);
    d.conns.erase(d.conns.begin() + static_cast<std::ptrdiff_t>(i));
}

// Queued replies go too, so that none from before an unplug reaches a connection opened after it.
void DeviceServer::State::CloseAll(ServedDevice& d) {
    for (const Conn& c : d.conns) close(c.fd);
    d.conns.clear();
    d.replies.clear();
}

// Called from Start and then on each pass of Serve, so it must cost little and log only changes.
// It returns false when a socket could not be put into the mode the device asks for.
bool DeviceServer::State::Sync(ServedDevice& d, std::string* error) {
    const bool present = d.device->Present();
    if (!present) {
        for (Endpoint ep : kRemoveOrder) d.Socket(ep).Remove();
        if (d.present) {
            CloseAll(d);
            Log(d, "unplugged: sockets removed, connections closed");
        }
        d.present = false;
        return true;
    }
    bool ok = true;
    for (Endpoint ep : kCreateOrder) {
        const auto mode =
            d.device->AllowOpen(ep) ? SocketFile::Mode::Listening : SocketFile::Mode::Refusing;
        // Sockets already in the right mode are left alone; otherwise each pass would set them up
        // anew.
        if (d.Socket(ep).CurrentMode() == mode) continue;
        std::string why;
        if (!d.Socket(ep).Set(mode, &why)) {
            // The loop goes on to the other sockets. socketError keeps the same failure from being
            // logged every 20 ms and is cleared once all three succeed.
            ok = false;
            if (error != nullptr) *error = why;
            if (!d.socketError) Log(d, "cannot create socket: " + why);
            d.socketError = true;
        } else if (mode == SocketFile::Mode::Refusing) {
            Log(d, std::string(EndpointName(ep)) + " refuses opens");
        }
    }
    if (ok) d.socketError = false;
    if (!d.present && started) Log(d, "plugged in");
    d.present = true;
    return ok;
}

void DeviceServer::State::SendDue(ServedDevice& d) {
    const int64_t now = NowMs();
    // The queue is ordered by due time, so the first reply that is not yet due ends the loop.
    while (!d.replies.empty() && d.replies.begin()->first <= now) {
        // The read pipe opened last is the one the library reads from now; it may still be
        // waiting to be accepted.
        if (d.Socket(Endpoint::ReadPipe).CurrentMode() == SocketFile::Mode::Listening)
            Accept(d, Endpoint::ReadPipe);
        // No break: Accept appends, so the last match is the read pipe opened most recently.
        int target = -1;
        for (const Conn& c : d.conns)
            if (c.ep == Endpoint::ReadPipe) target = c.fd;
        const std::vector<uint8_t>& bytes = d.replies.begin()->second;
        // Without a reader the reply is taken off the queue and not kept for a later connection.
        // An empty reply is removed as well, without being sent.
        if (target < 0) {
            Log(d, "reply dropped: no read pipe open");
        } else if (!bytes.empty()) {
            if (verbose) Log(d, HexHead("sent", bytes.data(), bytes.size()));
            // The send must not block, as the one thread serves all devices. When the socket is
            // full the reply stays at the front of the queue, so later ones cannot overtake it.
            if (send(target, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // try again soon
                Log(d, std::string("reply lost: ") + std::strerror(errno));
            }
        }
        d.replies.erase(d.replies.begin());
    }
}

void DeviceServer::State::Accept(ServedDevice& d, Endpoint ep) {
    // Takes every waiting connection and ends when accept4 has none left to give or fails.
    for (;;) {
        const int fd = accept4(d.Socket(ep).Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        // Asked again because the device's answer may have changed since Sync last set up the
        // socket.
        if (!d.device->Present() || !d.device->AllowOpen(ep)) {
            close(fd);
            Log(d, std::string(EndpointName(ep)) + " open refused");
            continue;
        }
        d.conns.push_back({fd, ep});
        // Opens on the device socket are logged by Receive, once a first message has come.
        if (ep != Endpoint::Device) Log(d, std::string(EndpointName(ep)) + " opened");
    }
}

bool DeviceServer::State::Receive(ServedDevice& d, size_t i) {
    // At most 64 messages per call, so that one busy connection cannot hold up the others.
    // Whatever is left makes the next poll return at once.
    for (int round = 0; round < 64; ++round) {
        // A copy, not a reference: SendDue below may accept a read pipe and so reallocate d.conns.
        // Index i stays right, because accepting only appends.
        const Conn conn = d.conns[i];
        const ssize_t n = recv(conn.fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        // Zero means that the host closed its end; a negative result here is a real error, as the
        // harmless ones returned above.
        if (n <= 0) {
            CloseConn(d, i, n == 0 ? "by the host" : std::strerror(errno));
            return false;
        }
        const auto length = static_cast<uint32_t>(n);
        if (!conn.spoke) {
            d.conns[i].spoke = true;
            if (conn.ep == Endpoint::Device) Log(d, std::string(EndpointName(conn.ep)) + " opened");
        }
        if (verbose)
            Log(d, HexHead(conn.ep == Endpoint::Device ? "control request" : "host wrote",
                           buf.data(), length));
        if (conn.ep == Endpoint::WritePipe) {
            std::vector<hxlink::sim::Reply> replies;
            const hxlink::sim::WriteOutcome outcome =
                d.device->OnWrite(buf.data(), length, replies);
            // Delays count from the moment OnWrite returned. A reply with delay 0 is due at once
            // and goes out in the SendDue below, without waiting for another pass.
            const int64_t now = NowMs();
            for (auto& r : replies) d.replies.emplace(now + r.delayMs, std::move(r.bytes));
            SendDue(d);
            if (outcome.fail) {
                // The message has already arrived; a refused transfer can only show on the
                // host's next transfer, as a write pipe that has gone.
                CloseConn(d, i, "the device refused a transfer");
                return false;
            }
        } else if (conn.ep == Endpoint::Device) {
            // The answer is a 4-byte result, where 0 means success, followed by the data that
            // OnControl wrote.
            std::vector<uint8_t> answer(4 + kControlOutSize, 0);
            uint32_t result = kErrorInvalidParameter;
            uint32_t returned = 0;
            // The request starts with the control code, lowest byte first: 10 20 00 00 is 0x2010.
            // A message too short to hold one is answered with the invalid-parameter error, and
            // the device is not asked.
            if (length >= 4) {
                const uint32_t code =
                    static_cast<uint32_t>(buf[0]) | static_cast<uint32_t>(buf[1]) << 8 |
                    static_cast<uint32_t>(buf[2]) << 16 | static_cast<uint32_t>(buf[3]) << 24;
                uint32_t error = 0;
                const bool ok =
                    d.device->OnControl(code, buf.data() + 4, length - 4, answer.data() + 4,
                                        kControlOutSize, &returned, &error);
                // A failure for which the device gave no error code gets a general one, because 0
                // would read as success.
                result = ok ? 0 : (error != 0 ? error : kErrorGenFailure);
                // The count must fit the buffer: a success that claims 300 bytes is cut to 256,
                // and a failure carries no data.
                if (!ok || returned > kControlOutSize) returned = ok ? kControlOutSize : 0;
            }
            Put32(answer.data(), result);
            answer.resize(4 + returned);
            // Control answers are not queued, so any failed send, a full socket included, closes
            // the connection.
            if (send(conn.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                CloseConn(d, i, std::strerror(errno));
                return false;
            }
        } else {
            Log(d, "ignored " + std::to_string(length) + " bytes written to the read pipe");
        }
    }
    return true;
}

void DeviceServer::State::Serve() {
    while (!stopping.load()) {
        int timeout = kSyncPeriodMs;
        const int64_t now = NowMs();
        std::vector<pollfd> fds;
        // What each pollfd stands for: (device index, endpoint listener) or (device, conn index).
        struct Slot {
            size_t device;
            bool listener;
            Endpoint ep;
            int fd;
        };
        std::vector<Slot> slots;
        // The wake pipe takes entry 0, so slots[s] belongs to fds[s + 1] throughout.
        fds.push_back({wake[0], POLLIN, 0});
        for (size_t k = 0; k < devices.size(); ++k) {
            ServedDevice& d = *devices[k];
            // Both calls can open or close descriptors, so they must come before this device's
            // descriptors are collected.
            Sync(d, nullptr);
            SendDue(d);
            if (!d.replies.empty()) {
                const int64_t due = d.replies.begin()->first - now;
                // A reply due in 7 ms shortens the wait from 20 to 7. One already due but held
                // back by a full socket gives 1, not 0, so that the loop does not spin.
                if (due < timeout) timeout = due < 1 ? 1 : static_cast<int>(due);
            }
            for (Endpoint ep : kCreateOrder) {
                if (d.Socket(ep).CurrentMode() != SocketFile::Mode::Listening) continue;
                fds.push_back({d.Socket(ep).Fd(), POLLIN, 0});
                slots.push_back({k, true, ep, d.Socket(ep).Fd()});
            }
            for (const Conn& c : d.conns) {
                fds.push_back({c.fd, POLLIN, 0});
                slots.push_back({k, false, c.ep, c.fd});
            }
        }
        // After a timeout or an interrupted poll, the next pass looks at presence and due replies
        // again.
        if (poll(fds.data(), fds.size(), timeout) <= 0) continue;
        if (fds[0].revents != 0) {
            char drain[16];
            while (read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        for (size_t s = 0; s < slots.size(); ++s) {
            if (fds[s + 1].revents == 0) continue;
            ServedDevice& d = *devices[slots[s].device];
            if (slots[s].listener) {
                // Accepts only if the socket still has the descriptor that was polled.
                if (d.Socket(slots[s].ep).Fd() == slots[s].fd) Accept(d, slots[s].ep);
                continue;
            }
            // Finds the connection by its descriptor; one closed by an earlier event in this pass
            // is simply not found. The break is needed because Receive may have changed the list.
            for (size_t i = 0; i < d.conns.size(); ++i) {
                if (d.conns[i].fd != slots[s].fd) continue;
                Receive(d, i);
                break;
            }
        }
    }
}

DeviceServer::DeviceServer(std::string root) : state_(std::make_unique<State>()) {
    state_->root = std::move(root);
}

DeviceServer::~DeviceServer() {
    Stop();
}

// To be called before Start, since the serving thread reads the log function without a lock. The
// same holds for SetVerbose.
void DeviceServer::SetLog(ServerLog log) {
    state_->log = std::move(log);
}

void DeviceServer::SetVerbose(bool verbose) {
    state_->verbose = verbose;
}

bool DeviceServer::Add(const std::string& name, DriverMode mode,
                       std::shared_ptr<hxlink::sim::Device> device, std::string* error) {
    // The serving thread walks the device list without a lock, so the list must not change while
    // it runs.
    if (state_->started) {
        *error = "the server is already running";
        return false;
    }
    // The name becomes the last part of a path, so a slash would lead into another directory.
    if (!hxlink::posix::IsInterfaceName(name) || name.find('/') != std::string::npos) {
        *error = "not a usable device name: \"" + name + "\"";
        return false;
    }
    auto d = std::make_unique<ServedDevice>();
    d->name = name;
    d->mode = mode;
    d->device = std::move(device);
    d->classDir = hxlink::posix::ClassDirectory(state_->root, hxlink::InterfaceGuid(mode));
    d->path = d->classDir + "/" + name;
    // Paths are compared, not names, because it is the socket files that must not collide.
    for (const auto& other : state_->devices) {
        if (other->path == d->path) {
            *error = "device added twice: " + d->path;
            return false;
        }
    }
    // The device socket has the bare path; each pipe adds its own suffix to it.
    for (Endpoint ep : kCreateOrder) {
        const std::string suffix =
            ep == Endpoint::Device
                ? ""
                : hxlink::PipeSuffix(
                      mode, ep == Endpoint::WritePipe ? hxlink::kWritePipeNo : hxlink::kReadPipeNo);
        d->Socket(ep).SetPath(d->path + suffix);
    }
    state_->devices.push_back(std::move(d));
    return true;
}

// Either everything runs on return or the sockets made so far are removed again. Calling it on a
// running server does nothing and succeeds.
bool DeviceServer::Start(std::string* error) {
    State& s = *state_;
    if (s.started) return true;
    s.stopping = false;
    for (auto& d : s.devices) {
        // The first Sync runs on the caller's thread, so the sockets of each present device exist
        // when Start returns and a failure can be reported. An absent device is no failure.
        if (!MakeDirs(d->classDir, error) || !s.Sync(*d, error)) {
            for (auto& e : s.devices)
                for (Endpoint ep : kRemoveOrder) e->Socket(ep).Remove();
            return false;
        }
    }
    if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        for (auto& e : s.devices)
            for (Endpoint ep : kRemoveOrder) e->Socket(ep).Remove();
        return false;
    }
    // Set before the thread exists, because Serve reads it through Sync without a lock.
    s.started = true;
    // The standard library says "no thread" only by throwing; under a small address space or a
    // process limit that is an error to report, not the end of the program.
    try {
        s.thread = std::thread([&s] { s.Serve(); });
    } catch (const std::system_error& e) {
        *error = std::string("cannot start a thread: ") + std::strerror(e.code().value());
        close(s.wake[0]);
        close(s.wake[1]);
        s.wake[0] = s.wake[1] = -1;
        for (auto& d : s.devices)
            for (Endpoint ep : kRemoveOrder) d->Socket(ep).Remove();
        s.started = false;
        return false;
    }
    return true;
}

// Does nothing when the server is not running, so the destructor may call it after an explicit
// Stop. Start can be called again afterwards with the same devices.
void DeviceServer::Stop() {
    State& s = *state_;
    if (!s.started) return;
    s.stopping = true;
    const char byte = 1;
    // If the wake-up is lost, the thread still sees the flag within one sync period.
    (void)!write(s.wake[1], &byte, 1);
    // Sockets, connections and the wake pipe may be touched only after the join, when Serve no
    // longer uses them.
    s.thread.join();
    for (auto& d : s.devices) {
        for (Endpoint ep : kRemoveOrder) d->Socket(ep).Remove();
        s.CloseAll(*d);
        d->present = false;
    }
    close(s.wake[0]);
    close(s.wake[1]);
    s.wake[0] = s.wake[1] = -1;
    s.started = false;
}

// Gives the first device with that name in the order added, or an empty string when there is none.
std::string DeviceServer::DevicePath(const std::string& name) const {
    for (const auto& d : state_->devices)
        if (d->name == name) return d->path;
    return {};
}

}  // namespace hxsim::posix
