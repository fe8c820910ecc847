#include "tests/win/sim_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

namespace hxtest::win {

// The mutex guards output and ended, which the reader thread writes; the process handles and
// exitCode are touched only by the callers of Start, Stop and Kill.
struct SimProcess::State {
    PROCESS_INFORMATION process{};
    HANDLE stdinWrite = nullptr;
    HANDLE stdoutRead = nullptr;
    std::thread reader;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string output;
    bool ended = false;
    int exitCode = -1;
};

std::string ExeDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? "." : dir.substr(0, slash);
}

std::string Unique(const std::string& stem) {
    return stem + "-" + std::to_string(GetCurrentProcessId());
}

SimProcess::SimProcess() = default;
SimProcess::~SimProcess() {
    Stop();
}

bool SimProcess::Start(const std::vector<std::string>& args) {
    // Must come before state_ is replaced: the old reader thread holds a reference to the old
    // State and has to be joined before that is destroyed.
    Stop();
    state_ = std::make_unique<State>();
    State& s = *state_;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE stdinRead = nullptr, stdoutWrite = nullptr;
    if (!CreatePipe(&stdinRead, &s.stdinWrite, &inherit, 0) ||
        !CreatePipe(&s.stdoutRead, &stdoutWrite, &inherit, 0)) {
        s.output = "cannot create pipes";
        return false;
    }
    // Our ends stay with us; only the child's ends are inherited.
    SetHandleInformation(s.stdinWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(s.stdoutRead, HANDLE_FLAG_INHERIT, 0);

    std::string command = "\"" + ExeDir() + "\\kplogger-sim.exe\" --stdin";
    for (const std::string& a : args) command += " \"" + a + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = stdinRead;
    si.hStdOutput = stdoutWrite;
    si.hStdError = stdoutWrite;
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &si, &s.process);
    // This process must drop its copies of the child's ends: while it held stdoutWrite, ReadFile
    // would never report the end of the pipe and the join in Stop would hang.
    CloseHandle(stdinRead);
    CloseHandle(stdoutWrite);
    if (!started) {
        s.output = "cannot start " + command + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    s.reader = std::thread([&s] {
        char buffer[512];
        DWORD n = 0;
        while (ReadFile(s.stdoutRead, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.output.append(buffer, n);
            s.changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ended = true;
        s.changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(s.mutex);
    // The wait also ends when the output does, so a child that exits early fails at once, not
    // after 30 s.
    const bool ready = s.changed.wait_for(lock, std::chrono::seconds(30), [&s] {
        return s.ended || s.output.find("ready\n") != std::string::npos ||
               s.output.find("ready\r\n") != std::string::npos;
    });
    return ready && !s.ended;
}

int SimProcess::Stop() {
    if (!state_) return -1;
    State& s = *state_;
    if (s.stdinWrite) CloseHandle(s.stdinWrite);
    s.stdinWrite = nullptr;
    if (s.process.hProcess) {
        // The reader keeps draining output during this wait, so the child cannot block on a full
        // pipe while it shuts down. After 30 s it is terminated and the result is -1, not the 99
        // passed below.
        if (WaitForSingleObject(s.process.hProcess, 30000) != WAIT_OBJECT_0) {
            TerminateProcess(s.process.hProcess, 99);
            WaitForSingleObject(s.process.hProcess, 5000);
            s.exitCode = -1;
        } else {
            DWORD code = 0;
            GetExitCodeProcess(s.process.hProcess, &code);
            s.exitCode = static_cast<int>(code);
        }
        CloseHandle(s.process.hProcess);
        CloseHandle(s.process.hThread);
        s.process = PROCESS_INFORMATION{};
    }
    // Joined before stdoutRead is closed, since the thread reads from that handle.
    if (s.reader.joinable()) s.reader.join();
    if (s.stdoutRead) CloseHandle(s.stdoutRead);
    s.stdoutRead = nullptr;
    const int code = s.exitCode;
    // Keep the output for Summary(); the handles are gone.
    return code;
}

void SimProcess::Kill() {
    if (state_ && state_->process.hProcess) {
        TerminateProcess(state_->process.hProcess, 9);
        WaitForSingleObject(state_->process.hProcess, 10000);
    }
    Stop();
}

std::string SimProcess::Output() const {
    if (!state_) return {};
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->output;
}

std::string SimProcess::Summary(const std::string& name, const std::string& key) const {
    std::istringstream lines(Output());
    std::string line;
    const std::string head = "summary " + name + ":";
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) != 0) continue;
        std::istringstream words(line.substr(head.size()));
        std::string word;
        while (words >> word) {
            // With key "probes", the word "probes=1" matches on its first 7 characters and gives
            // "1". Splitting on whitespace also drops the carriage return of a Windows line end.
            if (word.compare(0, key.size() + 1, key + "=") == 0) return word.substr(key.size() + 1);
        }
    }
    return {};
}

}  // namespace hxtest::win
