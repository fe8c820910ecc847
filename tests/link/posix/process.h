// Child processes for tests: run one to its end, or keep one running and read its output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hxtest {

struct RunResult {
    int exitCode = -1;  // -1: did not end by itself in time (then killed) or could not start
    std::string out;    // standard output and error together
    int64_t ms = 0;     // how long it ran
};

// Runs argv with this process's environment; kills it after timeoutMs.
RunResult Run(const std::vector<std::string>& argv, int timeoutMs);

class Child {
  public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();  // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads output until a line equal to line has appeared; false after ms or at its end.
    bool WaitForLine(const std::string& line, int ms);
    // Reads output until it ends (the child closed it, normally by exiting); false after ms.
    bool WaitForEnd(int ms);
    // Sends sig (0: none), collects the rest of the output and reaps it: its exit code, -1 if it
    // had to be killed after ms or died of a signal.
    int Stop(int sig, int ms);
    const std::string& Output() const { return out_; }

  private:
    // Reads what is there within ms; false at end of output.
    bool Pump(int ms);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

}  // namespace hxtest
