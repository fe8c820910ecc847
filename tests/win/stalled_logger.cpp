/*
 * Serves a logger from inside the test process: overlapped named pipes that accept a client but
 * have no code that reads or writes them, and a device registration made under the same name.
 * Start clears stale registrations, opens the pipes and registers last, so whoever finds the
 * logger meets pipes that already listen. State owns all of it and withdraws the registration
 * before it closes the pipes.
 */
#include "tests/win/stalled_logger.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

#include "sim/win32/device_registry.h"
#include "tests/win/sim_process.h"

namespace hxtest::win {

namespace {

constexpr const wchar_t* kPrimaryGuid = L"{483828F9-87D8-4176-86A1-897A4A532105}";
constexpr int kInstances = 2;  // per pipe name: an open never finds every instance busy

// Each byte becomes one wchar_t without decoding, so the input has to be ASCII.
std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

}  // namespace

struct StalledLogger::State {
    hxsim::win32::DeviceRegistration registration;
    struct Listener {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        OVERLAPPED ov{};
    };
    // Held by pointer: the system keeps the address of ov while a connect is pending, so growing
    // the vector must not move it.
    std::vector<std::unique_ptr<Listener>> listeners;

    // inBuffer 0: a client's write completes only once this side reads it, which it never does.
    bool Listen(const std::wstring& name, DWORD inBuffer, std::string* error) {
        auto l = std::make_unique<Listener>();
        l->ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        l->pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 4096, inBuffer, 0, nullptr);
        if (l->pipe == INVALID_HANDLE_VALUE || !l->ov.hEvent) {
            *error = "cannot create a pipe (error " + std::to_string(GetLastError()) + ")";
            if (l->ov.hEvent) CloseHandle(l->ov.hEvent);
            return false;
        }
        // An overlapped connect returns zero even when it goes well: ERROR_IO_PENDING means no
        // client yet, ERROR_PIPE_CONNECTED that one came between the create and this call.
        if (!ConnectNamedPipe(l->pipe, &l->ov)) {
            const DWORD e = GetLastError();
            if (e != ERROR_IO_PENDING && e != ERROR_PIPE_CONNECTED) {
                *error = "cannot listen (error " + std::to_string(e) + ")";
                CloseHandle(l->pipe);
                CloseHandle(l->ov.hEvent);
                return false;
            }
        }
        listeners.push_back(std::move(l));
        return true;
    }

    ~State() {
        registration.Unregister();
        for (auto& l : listeners) {
            CancelIoEx(l->pipe, &l->ov);
            DWORD n = 0;
            // Waits for the cancelled connect to end, since the system may write to ov until then.
            GetOverlappedResult(l->pipe, &l->ov, &n, TRUE);
            CloseHandle(l->pipe);
            CloseHandle(l->ov.hEvent);
        }
    }
};

StalledLogger::StalledLogger() = default;
StalledLogger::~StalledLogger() = default;

bool StalledLogger::Start(std::string* error) {
    // Loggers left registered by a simulator (or a test) that died are not ours to see.
    hxsim::win32::RemoveStaleRegistrations();
    state_ = std::make_unique<State>();
    const std::wstring ref = Widen(Unique("hx-stalled"));
    const std::wstring base = L"\\\\.\\pipe\\" + ref;
    for (int i = 0; i < kInstances; ++i) {
        if (!state_->Listen(base, 4096, error) ||
            !state_->Listen(base + L"\\if000pipe003", 0, error) ||
            !state_->Listen(base + L"\\if000pipe002", 4096, error)) {
            return false;
        }
    }
    return state_->registration.Register(ref, kPrimaryGuid, ref, error);
}

}  // namespace hxtest::win
