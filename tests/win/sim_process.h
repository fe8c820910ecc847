// Runs kplogger-sim.exe for a test: started with its standard input and output on pipes, ready
// once it prints "ready", ended by closing its standard input (also when the test dies).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace hxtest::win {

class SimProcess {
  public:
    SimProcess();
    ~SimProcess();  // Stop()
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator beside this program with args; true once it is ready. On false,
    // Output() tells what it printed.
    bool Start(const std::vector<std::string>& args);
    // Ends it and collects everything it printed; its exit code, or -1 if it had to be killed.
    int Stop();
    // Ends it at once, as a crash would: nothing is cleaned up.
    void Kill();
    // What it printed so far.
    std::string Output() const;
    // The value of key in its summary line of logger name ("" when absent), after Stop.
    std::string Summary(const std::string& name, const std::string& key) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The folder of the running program, without a trailing separator.
std::string ExeDir();
// A name unique to this process, for pipe and file names shared with other tests.
std::string Unique(const std::string& stem);

}  // namespace hxtest::win
