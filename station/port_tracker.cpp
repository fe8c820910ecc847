#include "station/port_tracker.h"

namespace station {

void PortTracker::Updated(const std::string& port, int64_t nowMs) {
    ports_[port] = Entry{State::Restarting, nowMs};
}

void PortTracker::Observe(const std::set<std::string>& attached, int64_t nowMs) {
    for (auto it = ports_.begin(); it != ports_.end();) {
        Entry& e = it->second;
        const bool present = attached.count(it->first) != 0;
        // sinceMs restarts with each state, so Restarting and Away each get the full bound; Back
        // has none.
        const bool bounded = nowMs - e.sinceMs >= boundMs_;
        bool free = false;
        switch (e.state) {
            case State::Restarting:
                if (!present) {
                    e = Entry{State::Away, nowMs};
                } else if (bounded) {
                    e = Entry{State::Back, nowMs};
                }
                break;
            case State::Away:
                // Presence is tested before the bound, so a port returning just as its time runs
                // out still counts as back.
                if (present) {
                    e = Entry{State::Back, nowMs};
                } else if (bounded) {
                    free = true;
                }
                break;
            case State::Back:
                free = !present;
                break;
        }
        it = free ? ports_.erase(it) : std::next(it);
    }
}

bool PortTracker::StateOf(const std::string& port, State* state) const {
    const auto it = ports_.find(port);
    if (it == ports_.end()) return false;
    *state = it->second.state;
    return true;
}

}  // namespace station
