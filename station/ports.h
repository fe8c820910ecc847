// The ports of the attached loggers: the platform's list of them, their labels for a run, the
// rule that no logger is written twice by mistake, and what --auto has handled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace station {

// Device paths of the present loggers of driver flavour 1 or 2, in the order in which the link
// library numbers them (member i is index i).
class Ports {
  public:
    virtual ~Ports() = default;
    virtual std::vector<std::string> List(int flavour) = 0;
};

// Whether port is among the attached loggers of flavour.
bool StillAt(Ports& ports, int flavour, const std::string& port);

// The library's table of open loggers: a round (and a list) serves at most this many, each in
// the slot of its place in the enumeration.
constexpr size_t kRoundSlots = 100;

// Short names a person can read for the ports of one run: each device path gets, the first time
// the run sees it, "P" + a number, 1 for the first and on in order of first sight (within one
// enumeration, in its order). A label stays with its path for the whole run. Thread-safe.
class PortLabels {
  public:
    // The label of path; one is given to a path seen for the first time (*fresh: true).
    std::string Label(const std::string& path, bool* fresh = nullptr);
    // Labels for every path of one enumeration, given in its order.
    std::vector<std::string> LabelAll(const std::vector<std::string>& paths);

  private:
    std::mutex mutex_;
    std::map<std::string, std::string> labels_;
};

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

// What is attached, port by port: each occupancy of a port (from the look that first saw it
// occupied to the look that saw it empty) is handled by at most one round in --auto, and a logger
// of another model is named once per occupancy. --auto starts a round once the attached set has
// stayed the same for 2 s and holds a port no round has handled yet.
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
