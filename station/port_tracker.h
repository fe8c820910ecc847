// Never twice by mistake. The probe gives no serial number, so a logger is known by its port
// (device path). A port whose logger was updated in this run is written again only once the port
// has been seen empty after that logger came back from its restart, and then occupied again:
//
//   Restarting --seen empty--> Away --seen occupied--> Back --seen empty--> free
//   Restarting --occupied for the whole bound--> Back   (it never dropped off, or came back
//                                                       between two looks: the same logger)
//   Away --empty for the whole bound--> free            (it never came back)
//
// Times are the engine clock's monotonic milliseconds.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace station {

class PortTracker {
  public:
    enum class State { Restarting, Away, Back };
    static constexpr int64_t kDefaultBoundMs = 30000;

    explicit PortTracker(int64_t boundMs = kDefaultBoundMs) : boundMs_(boundMs) {}

    // The logger at port was updated; its restart command was sent at nowMs.
    void Updated(const std::string& port, int64_t nowMs);
    // One look at the attached ports.
    void Observe(const std::set<std::string>& attached, int64_t nowMs);
    // Whether the logger now at port may be written.
    bool MayWrite(const std::string& port) const { return ports_.count(port) == 0; }
    // The port's state; false when the port is free.
    bool StateOf(const std::string& port, State* state) const;

  private:
    struct Entry {
        State state;
        int64_t sinceMs;
    };
    int64_t boundMs_;
    std::map<std::string, Entry> ports_;
};

}  // namespace station
