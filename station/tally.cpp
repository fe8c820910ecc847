#include "station/tally.h"

#include <algorithm>

namespace station {

bool LabelBefore(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

namespace {

void Count(Counts* c, Outcome outcome, const Failure& failure) {
    switch (outcome) {
        case Outcome::Updated:
            ++c->updated;
            break;
        case Outcome::Failed:
            ++c->failed;
            c->failures.push_back(failure);
            break;
        case Outcome::PassedOver:
            ++c->passedOver;
            break;
    }
}

void SortFailures(Counts* c) {
    std::stable_sort(
        c->failures.begin(), c->failures.end(),
        [](const Failure& x, const Failure& y) { return LabelBefore(x.label, y.label); });
}

}  // namespace

void Tally::Note(const std::string& port, const std::string& label, Outcome outcome,
                 const Failure& failure) {
    const auto it = current_.find(port);
    if (it == current_.end()) {
        Failure f = failure;
        f.label = label;
        current_.emplace(port, Entry{label, outcome, f});
        return;
    }
    // Left alone this time: what an earlier round did to it still stands.
    if (outcome == Outcome::PassedOver) return;
    it->second.outcome = outcome;
    it->second.failure = failure;
    it->second.failure.label = label;
}

void Tally::Gone(const std::string& port) {
    const auto it = current_.find(port);
    if (it == current_.end()) return;
    gone_.push_back(it->second);
    current_.erase(it);
}

std::vector<std::string> Tally::Holding() const {
    std::vector<std::string> out;
    for (const auto& [port, e] : current_) out.push_back(port);
    return out;
}

Counts Tally::Run() const {
    Counts c;
    for (const Entry& e : gone_) Count(&c, e.outcome, e.failure);
    for (const auto& [port, e] : current_) Count(&c, e.outcome, e.failure);
    SortFailures(&c);
    return c;
}

void RoundTally::Note(const std::string& label, Outcome outcome, const Failure& failure) {
    Failure f = failure;
    f.label = label;
    entries_[label] = {outcome, f};
}

Counts RoundTally::Round() const {
    Counts c;
    for (const auto& [label, entry] : entries_) Count(&c, entry.first, entry.second);
    SortFailures(&c);
    return c;
}

}  // namespace station
