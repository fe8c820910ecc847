/*
 * Turns the end of an update into a key and a message, writes records as single JSON lines, and
 * counts loggers by outcome. The run's tally is keyed by port and keeps departed loggers apart
 * from present ones, while a round's tally is keyed by label. Both compute their counts afresh
 * from the stored entries on each request, and both list failures in label order.
 */
#include "station/record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "station/display.h"

namespace station {
namespace {

// Compact, UTF-8 as it is, and bytes that are not UTF-8 as U+FFFD: a record never fails to write.
std::string Dump(const nlohmann::ordered_json& value) {
    // Indent -1 keeps the value on one line, and false leaves non-ASCII characters unescaped. The
    // replace handler matters because the default one throws on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Result 0 is judged by the restart alone, so removed has no effect there. For any other result,
// removed overrides the cause the outcome carries.
ResultText DescribeResult(const hx::UpdateOutcome& outcome, bool removed, bool restarted) {
    using hx::Failure;
    Failure end = outcome.failure;
    if (outcome.result == 0) {
        // The image is in either way; without the restart the logger needs a power cycle.
        end = restarted ? Failure::kNone : Failure::kRestartNotSent;
    } else if (removed) {
        end = Failure::kRemoved;
    } else if (end == Failure::kNone) {
        end = Failure::kUnknown;  // a code that came without its cause
    }
    const hx::FailureEntry& entry = hx::FailureInfo(end);
    return {entry.key, Format(entry.textId, {std::to_string(outcome.result)})};
}

std::string Iso8601(int64_t seconds) {
    namespace chrono = std::chrono;
    const chrono::sys_seconds at{chrono::seconds{seconds}};
    // floor rounds towards the past, so the time of day is never negative. 90061 gives day 1 and
    // 01:01:01, hence 1970-01-02T01:01:01Z; -1 gives 23:59:59 on 1969-12-31.
    const chrono::sys_days day = chrono::floor<chrono::days>(at);
    const chrono::year_month_day date{day};
    const chrono::hh_mm_ss time{at - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string ToJsonLine(const LoggerRecord& r) {
    nlohmann::ordered_json line;
    line["start"] = Iso8601(r.startSeconds);
    line["end"] = Iso8601(r.endSeconds);
    line["port"] = r.port;
    line["device"] = r.device;
    line["flavour"] = r.flavour;
    line["model"] = r.model;
    line["code"] = r.code;
    line["key"] = r.key;
    line["message"] = r.message;
    line["blocks"] = r.blocks;
    line["total"] = r.total;
    line["ms"] = r.ms;
    line["sha256"] = r.sha256;
    line["version"] = r.version;
    // Without a trace the key stays in the line with the value null.
    line["trace"] = r.trace ? nlohmann::ordered_json(*r.trace) : nlohmann::ordered_json(nullptr);
    return Dump(line);
}

std::string ErrorJsonLine(const std::string& error, const std::string& message) {
    nlohmann::ordered_json line;
    line["error"] = error;
    line["message"] = message;
    return Dump(line);
}

std::string ListedJsonLine(const std::string& port, const std::string& device, int flavour,
                           std::optional<uint32_t> model, bool target) {
    nlohmann::ordered_json line;
    line["port"] = port;
    line["device"] = device;
    line["flavour"] = flavour;
    line["model"] = model ? nlohmann::ordered_json(*model) : nlohmann::ordered_json(nullptr);
    line["target"] = target;
    return Dump(line);
}

// A shorter label comes first, which puts numbers in numeric order as long as they have no leading
// zeros: "P2" has two characters and "P10" three, though plain string order would put "P10" first.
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
    // Being stable, the sort leaves failures with equal labels in the order in which they were
    // counted.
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
    // The latest result replaces the earlier one: Failed and then Updated counts once, as updated.
    // Updated and then PassedOver never gets here and stays updated.
    it->second.outcome = outcome;
    it->second.failure = failure;
    it->second.failure.label = label;
}

void Tally::Gone(const std::string& port) {
    const auto it = current_.find(port);
    if (it == current_.end()) return;
    // The entry moves instead of being dropped, so its result still counts in the run, and the
    // next Note for this port starts a new entry for another logger.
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
    // Departed loggers are counted first, so if two loggers failed in turn at P3, the one that
    // left is listed before the one still there.
    for (const Entry& e : gone_) Count(&c, e.outcome, e.failure);
    for (const auto& [port, e] : current_) Count(&c, e.outcome, e.failure);
    SortFailures(&c);
    return c;
}

void RoundTally::Note(const std::string& label, Outcome outcome, const Failure& failure) {
    Failure f = failure;
    f.label = label;
    // A later result for the same label replaces the earlier one whatever it is, PassedOver
    // included, unlike in the run's tally.
    entries_[label] = {outcome, f};
}

Counts RoundTally::Round() const {
    Counts c;
    for (const auto& [label, entry] : entries_) Count(&c, entry.first, entry.second);
    SortFailures(&c);
    return c;
}

}  // namespace station
