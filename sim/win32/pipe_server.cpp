#include "sim/win32/pipe_server.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include "link/common/driver_mode.h"

namespace hxsim::win32 {

using hxlink::DriverMode;
using hxlink::sim::Endpoint;

namespace {

constexpr DWORD kBufferSize = 4096;
constexpr DWORD kTickMs = 100;  // how often the device is asked whether it is present
constexpr DWORD kReplyWriteLimitMs = 2000;
// Instances kept listening per pipe name. A client opens without waiting for a free instance,
// so there must be spare ones while this thread is busy with the previous client.
constexpr int kSpareInstances = 4;

std::string Hex(const uint8_t* data, size_t n, size_t max) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n && i < max; ++i) {
        std::snprintf(b, sizeof b, "%02X ", data[i]);
        s += b;
    }
    if (n > max) s += "...";
    return s;
}

struct Conn {
    Endpoint kind = Endpoint::Device;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED ov{};
    bool listening = true;
    bool idle = false;  // connected, nothing in flight: watched by polling, not by its event
    uint64_t serial = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferSize);
};

struct Queued {
    ULONGLONG due = 0;
    std::vector<uint8_t> bytes;
};

}  // namespace

struct PipeServer::State {
    std::wstring ref;
    DriverMode mode;
    std::shared_ptr<hxlink::sim::Device> device;
    PipeLog log;
    bool verbose = false;
    HANDLE stop = nullptr;
    std::thread thread;
    std::atomic<bool> unplugged{false};
    std::vector<std::unique_ptr<Conn>> conns;
    std::deque<Queued> replies;
    bool settleUnplug = false;
    uint64_t nextSerial = 1;

    void Log(const std::string& line) {
        if (log) log(line);
    }

    std::wstring PipeName(Endpoint kind) const {
        std::wstring name = L"\\\\.\\pipe\\" + ref;
        const std::string suffix =
            kind == Endpoint::Device
                ? ""
                : hxlink::PipeSuffix(mode, kind == Endpoint::WritePipe ? hxlink::kWritePipeNo
                                                                       : hxlink::kReadPipeNo);
        for (char c : suffix) name += static_cast<wchar_t>(c);
        return name;
    }

    // Ends whatever I/O the pipe has in flight and closes it. The record of an operation that
    // does not end within the bound stays allocated, so a late completion writes nowhere freed.
    static void Close(std::unique_ptr<Conn>& c) {
        if (c->pipe != INVALID_HANDLE_VALUE) {
            CancelIoEx(c->pipe, nullptr);
            if (!c->listening) DisconnectNamedPipe(c->pipe);
            const bool idle = HasOverlappedIoCompleted(&c->ov) ||
                              WaitForSingleObject(c->event, 1000) == WAIT_OBJECT_0;
            CloseHandle(c->pipe);
            c->pipe = INVALID_HANDLE_VALUE;
            if (!idle) {
                c.release();
                return;
            }
        }
        if (c->event) CloseHandle(c->event);
        c->event = nullptr;
    }

    // A new pipe instance waiting for a client of kind.
    bool Listen(Endpoint kind, std::string* error) {
        auto c = std::make_unique<Conn>();
        c->kind = kind;
        c->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        c->pipe =
            CreateNamedPipeW(PipeName(kind).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                             PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, nullptr);
        if (!c->event || c->pipe == INVALID_HANDLE_VALUE) {
            if (error)
                *error = "cannot create the " + std::string(EndpointName(kind)) + " pipe (error " +
                         std::to_string(GetLastError()) + ")";
            Close(c);
            return false;
        }
        c->ov.hEvent = c->event;
        if (ConnectNamedPipe(c->pipe, &c->ov)) {
            SetEvent(c->event);
        } else {
            const DWORD e = GetLastError();
            if (e == ERROR_PIPE_CONNECTED) {
                SetEvent(c->event);
            } else if (e != ERROR_IO_PENDING) {
                if (error)
                    *error = "cannot listen on the " + std::string(EndpointName(kind)) +
                             " pipe (error " + std::to_string(e) + ")";
                Close(c);
                return false;
            }
        }
        conns.push_back(std::move(c));
        return true;
    }

    bool PostRead(Conn& c) {
        ResetEvent(c.event);
        c.ov = OVERLAPPED{};
        c.ov.hEvent = c.event;
        if (ReadFile(c.pipe, c.buffer.data(), kBufferSize, nullptr, &c.ov)) {
            // Done at once: wine does not always signal the event then.
            SetEvent(c.event);
            return true;
        }
        const DWORD e = GetLastError();
        return e == ERROR_IO_PENDING || e == ERROR_MORE_DATA;
    }

    // One completed operation of conn i; false when the connection is to be closed.
    bool Complete(Conn& c) {
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(c.pipe, &c.ov, &n, FALSE);
        const DWORD e = ok ? ERROR_SUCCESS : GetLastError();
        if (c.listening) {
            if (!ok && e != ERROR_PIPE_CONNECTED) {
                Listen(c.kind, nullptr);
                return false;
            }
            c.listening = false;
            c.serial = nextSerial++;
            Listen(c.kind, nullptr);
            if (verbose) Log(std::string("open ") + EndpointName(c.kind));
            if (!device->AllowOpen(c.kind)) {
                Log(std::string("refused an open of the ") + EndpointName(c.kind));
                return false;
            }
            if (c.kind == Endpoint::WritePipe) return PostRead(c);
            // Nothing comes from the client on these. A read posted on wine's server end of a
            // pipe whose client is itself reading can hang, so they are polled instead.
            ResetEvent(c.event);
            c.idle = true;
            return true;
        }
        if (!ok && e != ERROR_MORE_DATA) {
            if (verbose) Log(std::string("closed ") + EndpointName(c.kind));
            return false;
        }
        if (c.kind == Endpoint::WritePipe) {
            OnMessage(c.buffer.data(), n);
        } else if (verbose) {
            Log(std::string("ignored ") + std::to_string(n) + " bytes on the " +
                EndpointName(c.kind));
        }
        return PostRead(c);
    }

    void OnMessage(const uint8_t* data, DWORD n) {
        if (verbose) Log("<- " + std::to_string(n) + " bytes: " + Hex(data, n, 16));
        std::vector<hxlink::sim::Reply> out;
        const hxlink::sim::WriteOutcome outcome = device->OnWrite(data, n, out);
        if (outcome.fail || outcome.never || outcome.accepted >= 0) {
            // A named pipe has taken the whole message already; the client cannot be told.
            Log("note: a refused or partial write cannot be shown to the client of a pipe");
        }
        settleUnplug = true;
        const ULONGLONG now = GetTickCount64();
        for (auto& r : out) replies.push_back({now + r.delayMs, std::move(r.bytes)});
        std::stable_sort(replies.begin(), replies.end(),
                         [](const Queued& a, const Queued& b) { return a.due < b.due; });
    }

    Conn* ReadConn() {
        Conn* best = nullptr;
        for (auto& c : conns) {
            if (c->kind == Endpoint::ReadPipe && !c->listening &&
                (!best || c->serial > best->serial)) {
                best = c.get();
            }
        }
        return best;
    }

    // Replies whose time has come go to the newest open read pipe; without one they wait, as
    // they would in the device. A read pipe whose client has gone is dropped and the next one
    // tried: a client that closed may not have been noticed yet.
    void Deliver() {
        while (!replies.empty() && replies.front().due <= GetTickCount64()) {
            Conn* c = ReadConn();
            if (!c) return;
            const std::vector<uint8_t>& bytes = replies.front().bytes;
            OVERLAPPED ov{};
            ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (!ov.hEvent) return;
            DWORD n = 0;
            BOOL ok =
                WriteFile(c->pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov);
            const DWORD e = ok ? ERROR_SUCCESS : GetLastError();
            if (ok || e == ERROR_IO_PENDING) {
                if (WaitForSingleObject(ov.hEvent, kReplyWriteLimitMs) != WAIT_OBJECT_0)
                    CancelIoEx(c->pipe, &ov);
                ok = GetOverlappedResult(c->pipe, &ov, &n, TRUE);
            }
            CloseHandle(ov.hEvent);
            if (!ok) {
                auto it = std::find_if(conns.begin(), conns.end(),
                                       [c](const auto& p) { return p.get() == c; });
                Close(*it);
                conns.erase(it);
                continue;
            }
            if (verbose)
                Log("-> " + std::to_string(bytes.size()) +
                    " bytes: " + Hex(bytes.data(), bytes.size(), 16));
            replies.pop_front();
        }
    }

    // Idle connections whose client has gone.
    void DropClosedIdle() {
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn* c = conns[i].get();
            if (!c || !c->idle) continue;
            if (PeekNamedPipe(c->pipe, nullptr, 0, nullptr, nullptr, nullptr)) continue;
            const DWORD e = GetLastError();
            if (e != ERROR_BROKEN_PIPE && e != ERROR_PIPE_NOT_CONNECTED && e != ERROR_NO_DATA)
                continue;
            if (verbose) Log(std::string("closed ") + EndpointName(c->kind));
            Close(conns[i]);
            conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
    }

    void CloseAll() {
        for (auto& c : conns) Close(c);
        conns.clear();
    }

    // Listening instances of every pipe; a driver or pipe that refuses every open is simply not
    // there to be opened.
    bool ListenAll(std::string* error) {
        const Endpoint kinds[] = {Endpoint::Device, Endpoint::WritePipe, Endpoint::ReadPipe};
        for (Endpoint kind : kinds) {
            if (!device->AllowOpen(kind)) {
                Log(std::string("the ") + EndpointName(kind) + " refuses every open");
                continue;
            }
            for (int i = 0; i < kSpareInstances; ++i) {
                if (!Listen(kind, error)) {
                    CloseAll();
                    return false;
                }
            }
        }
        return true;
    }

    // Follows the device on and off the bus.
    void FollowPresence() {
        const bool present = device->Present();
        if (!unplugged && !present) {
            unplugged = true;
            CloseAll();
            replies.clear();
            Log("unplugged: pipes closed");
        } else if (unplugged && present) {
            std::string error;
            if (ListenAll(&error)) {
                unplugged = false;
                Log("plugged in: pipes listening");
            } else {
                Log("cannot plug in: " + error);
            }
        }
    }

    void Run() {
        for (;;) {
            Deliver();
            if (settleUnplug && replies.empty() && !unplugged) {
                // A logger that is to go away after its answer goes at its next open; ask now,
                // once the answer is out, so it leaves the enumeration at once.
                settleUnplug = false;
                device->AllowOpen(Endpoint::Device);
            }
            FollowPresence();
            DWORD wait = kTickMs;
            if (!replies.empty() && ReadConn()) {
                const ULONGLONG now = GetTickCount64();
                const ULONGLONG due = replies.front().due;
                wait = due <= now ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(due - now, kTickMs));
            }
            DropClosedIdle();
            std::vector<HANDLE> handles{stop};
            for (auto& c : conns)
                if (c && !c->idle) handles.push_back(c->event);
            if (handles.size() > MAXIMUM_WAIT_OBJECTS) handles.resize(MAXIMUM_WAIT_OBJECTS);
            const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                   handles.data(), FALSE, wait);
            if (r == WAIT_OBJECT_0) break;
            if (r == WAIT_FAILED || r == WAIT_TIMEOUT) continue;
            // Opens first: a client opens all its handles before it writes, so an open must
            // never be seen after the message that followed it.
            for (const bool opens : {true, false}) {
                for (size_t i = 0; i < conns.size(); ++i) {
                    Conn* c = conns[i].get();
                    if (!c || c->idle || c->listening != opens) continue;
                    if (WaitForSingleObject(c->event, 0) != WAIT_OBJECT_0) continue;
                    if (!Complete(*c)) {
                        Close(conns[i]);
                        conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
                        --i;
                    }
                }
            }
        }
        CloseAll();
    }
};

PipeServer::PipeServer(std::wstring ref, DriverMode mode,
                       std::shared_ptr<hxlink::sim::Device> device, PipeLog log, bool verbose)
    : state_(std::make_unique<State>()) {
    state_->ref = std::move(ref);
    state_->mode = mode;
    state_->device = std::move(device);
    state_->log = std::move(log);
    state_->verbose = verbose;
}

PipeServer::~PipeServer() {
    Stop();
}

bool PipeServer::Start(std::string* error) {
    State& s = *state_;
    s.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.stop) {
        *error = "cannot create an event";
        return false;
    }
    // A logger that is not on the bus yet starts listening when it comes.
    if (!s.device->Present()) {
        s.unplugged = true;
    } else if (!s.ListenAll(error)) {
        return false;
    }
    s.thread = std::thread([&s] { s.Run(); });
    return true;
}

void PipeServer::Stop() {
    State& s = *state_;
    if (s.thread.joinable()) {
        SetEvent(s.stop);
        s.thread.join();
    }
    s.CloseAll();
    if (s.stop) CloseHandle(s.stop);
    s.stop = nullptr;
}

bool PipeServer::Unplugged() const {
    return state_->unplugged;
}

}  // namespace hxsim::win32
