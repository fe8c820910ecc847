#include "station/port_labels.h"

namespace station {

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

}  // namespace station
