#include "station/port_board.h"

namespace station {

void PortBoard::Observe(const std::set<std::string>& attached, int64_t nowMs) {
    if (!seen_ || attached != attached_) changedMs_ = nowMs;
    seen_ = true;
    for (auto it = ports_.begin(); it != ports_.end();) {
        // Dropping an emptied port also drops its marks, so whatever is attached there next starts
        // afresh.
        it = attached.count(it->first) == 0 ? ports_.erase(it) : std::next(it);
    }
    // try_emplace leaves an existing entry alone, so the marks of a port still occupied survive
    // each look.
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
    // A change seen at 5000 ms holds rounds back until 7000 ms.
    if (!seen_ || nowMs - changedMs_ < kSettleMs) return false;
    for (const auto& [port, occupancy] : ports_) {
        if (!occupancy.handled && mayWrite(port)) return true;
    }
    return false;
}

}  // namespace station
