// Runs a piece of a test in a child process of its own.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

// fn's result (0..150), or -1000 when it had not ended within the limit (it is killed then), so
// that a call that would hang fails the test instead of holding it.
inline int InChild(const std::function<int()>& fn, int limitSeconds = 30) {
    const pid_t pid = fork();
    if (pid == 0) _exit(fn() + 100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) - 100 : -2000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1000;
}
