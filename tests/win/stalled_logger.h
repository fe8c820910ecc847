// A first-flavour logger served by the test itself that has stopped taking data: its driver and
// both pipes open, but the write pipe has no room and is never read, so a synchronous write to
// it waits for ever, and nothing ever arrives on the read pipe.
#pragma once

#include <memory>
#include <string>

namespace hxtest::win {

class StalledLogger {
  public:
    StalledLogger();
    ~StalledLogger();  // unregisters it and closes its pipes
    StalledLogger(const StalledLogger&) = delete;
    StalledLogger& operator=(const StalledLogger&) = delete;

    // Registers it with SetupAPI (first interface class) and starts listening; false with *error.
    bool Start(std::string* error);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hxtest::win
