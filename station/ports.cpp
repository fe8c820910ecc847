#include "station/ports.h"

#include <algorithm>

namespace station {

bool StillAt(Ports& ports, int flavour, const std::string& port) {
    const std::vector<std::string> now = ports.List(flavour);
    return std::find(now.begin(), now.end(), port) != now.end();
}

std::string PortLabels::Label(const std::string& path, bool* fresh) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [it, added] = labels_.try_emplace(path);
    if (added) it->second = "P" + std::to_string(labels_.size());
    if (fresh != nullptr) *fresh = added;
    return it->second;
}

std::vector<std::string> PortLabels::LabelAll(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const std::string& p : paths) out.push_back(Label(p));
    return out;
}

void PortTracker::Updated(const std::string& port, int64_t nowMs) {
    ports_[port] = Entry{State::Restarting, nowMs};
}

void PortTracker::Observe(const std::set<std::string>& attached, int64_t nowMs) {
    for (auto it = ports_.begin(); it != ports_.end();) {
        Entry& e = it->second;
        const bool present = attached.count(it->first) != 0;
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

void PortBoard::Observe(const std::set<std::string>& attached, int64_t nowMs) {
    if (!seen_ || attached != attached_) changedMs_ = nowMs;
    seen_ = true;
    for (auto it = ports_.begin(); it != ports_.end();) {
        it = attached.count(it->first) == 0 ? ports_.erase(it) : std::next(it);
    }
    for (const std::string& port : attached) ports_.try_emplace(port);
    attached_ = attached;
}

void PortBoard::MarkHandled(const std::string& port) {
    const auto it = ports_.find(port);
    if (it != ports_.end()) it->second.handled = true;
}

bool PortBoard::Handled(const std::string& port) const {
    const auto it = ports_.find(port);
    return it != ports_.end() && it->second.handled;
}

bool PortBoard::NameOnce(const std::string& port) {
    const auto it = ports_.find(port);
    if (it == ports_.end() || it->second.named) return false;
    it->second.named = true;
    return true;
}

bool PortBoard::AutoReady(int64_t nowMs,
                          const std::function<bool(const std::string&)>& mayWrite) const {
    if (!seen_ || nowMs - changedMs_ < kSettleMs) return false;
    for (const auto& [port, occupancy] : ports_) {
        if (!occupancy.handled && mayWrite(port)) return true;
    }
    return false;
}

}  // namespace station
