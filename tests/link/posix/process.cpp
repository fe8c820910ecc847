#include "tests/link/posix/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace hxtest {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

pid_t Spawn(const std::vector<std::string>& argv, int* outFd) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    posix_spawn_file_actions_adddup2(&actions, p[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        return -1;
    }
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    *outFd = p[0];
    return pid;
}

int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, int timeoutMs) {
    RunResult result;
    const int64_t start = NowMs();
    Child child(argv);
    if (!child.started()) return result;
    const bool ended = child.WaitForEnd(timeoutMs);
    result.exitCode = child.Stop(ended ? 0 : SIGKILL, 5000);
    if (!ended) result.exitCode = -1;
    result.out = child.Output();
    result.ms = NowMs() - start;
    return result;
}

Child::Child(const std::vector<std::string>& argv) {
    pid_ = Spawn(argv, &fd_);
}

Child::~Child() {
    if (pid_ > 0) Stop(SIGKILL, 2000);
}

bool Child::Pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }
    return n < 0;  // 0: end of output
}

bool Child::WaitForLine(const std::string& line, int ms) {
    const int64_t deadline = NowMs() + ms;
    size_t searched = 0;
    for (;;) {
        // Look at complete lines only.
        size_t end;
        while ((end = out_.find('\n', searched)) != std::string::npos) {
            if (out_.compare(searched, end - searched, line) == 0) return true;
            searched = end + 1;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0 || fd_ < 0) return false;
        if (!Pump(static_cast<int>(left > 100 ? 100 : left))) return false;
    }
}

bool Child::WaitForEnd(int ms) {
    const int64_t deadline = NowMs() + ms;
    while (fd_ >= 0) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        if (!Pump(static_cast<int>(left > 100 ? 100 : left))) return true;
    }
    return true;
}

int Child::Stop(int sig, int ms) {
    if (pid_ <= 0) return -1;
    if (sig != 0) kill(pid_, sig);
    const int64_t deadline = NowMs() + ms;
    int status = 0;
    bool reaped = false;
    while (NowMs() < deadline) {
        const bool open = Pump(20);
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped = true;
            while (Pump(0) && NowMs() < deadline) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 0) <= 0) break;
            }
            break;
        }
        if (!open) usleep(10000);
    }
    if (!reaped) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        status = -1;
    }
    close(fd_);
    fd_ = -1;
    pid_ = -1;
    return reaped ? ExitCode(status) : -1;
}

}  // namespace hxtest
