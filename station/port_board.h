// What is attached, port by port: each occupancy of a port (from the look that first saw it
// occupied to the look that saw it empty) is handled by at most one round in --auto, and a logger
// of another model is named once per occupancy. --auto starts a round once the attached set has
// stayed the same for 2 s and holds a port no round has handled yet.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace station {

class PortBoard {
  public:
    static constexpr int64_t kSettleMs = 2000;

    // One look at the attached ports at nowMs (monotonic).
    void Observe(const std::set<std::string>& attached, int64_t nowMs);
    const std::set<std::string>& Attached() const { return attached_; }

    void MarkHandled(const std::string& port);
    bool Handled(const std::string& port) const;
    // true the first time for this occupancy of the port.
    bool NameOnce(const std::string& port);

    // Whether --auto starts a round now: some attached port that may be written has not been
    // handled, and the set has not changed for kSettleMs.
    bool AutoReady(int64_t nowMs, const std::function<bool(const std::string&)>& mayWrite) const;

  private:
    struct Occupancy {
        bool handled = false;
        bool named = false;
    };
    std::set<std::string> attached_;
    std::map<std::string, Occupancy> ports_;
    int64_t changedMs_ = 0;
    bool seen_ = false;
};

}  // namespace station
