#include "station/list.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "res/resource.h"
#include "res/string_table.h"
#include "station/port_labels.h"
#include "station/round.h"
#include "station/station.h"
#include "station/texts.h"
#include "station/trace_file.h"

namespace station {
namespace {

struct Entry {
    std::string label;
    std::string port;
    int flavour = 0;
    bool probed = false;  // in the library's flavour and within its table
    bool beyond = false;  // past the table's end
    Probed found;
};

// Every served logger probed at once, each on its own thread and slot.
void ProbeAll(LoggerEngine& engine, std::vector<Entry*>& served) {
    std::atomic<int32_t> count{0};
    std::atomic<size_t> next{0};
    auto work = [&] {
        NoTrace none;
        for (;;) {
            const size_t i = next++;
            if (i >= served.size()) return;
            served[i]->found = engine.Probe(static_cast<int32_t>(i), served[i]->port, none, count);
        }
    };
    std::vector<std::thread> workers;
    for (size_t w = 0; w < served.size(); ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // those that started take the rest
        }
    }
    if (workers.empty()) work();
    for (std::thread& t : workers) t.join();
}

std::string What(const Entry& e) {
    if (!e.probed) return Text(IDS_STATION_LIST_OTHER_FLAVOUR);
    const Probed& p = e.found;
    if (p.answered && p.target) return Format(IDS_STATION_LIST_TARGET, {std::to_string(p.model)});
    if (p.answered) return Format(IDS_STATION_LIST_OTHER_MODEL, {std::to_string(p.model)});
    if (p.reach == hx::ProbeReach::NotOpened)
        return Text(p.openResult == -2 ? IDS_STATION_LIST_NO_PIPES : IDS_STATION_LIST_NOT_OPENED);
    return Text(IDS_STATION_LIST_NO_ANSWER);
}

}  // namespace

int ListLoggers(const Options& options, LoggerEngine& engine, Ports& ports, Console& console) {
    // The library's flavour first, as a round decides it; then both lists, the first flavour's
    // ports labelled first.
    const int flavour = engine.ServedFlavour();
    PortLabels labels;
    std::vector<Entry> entries;
    for (int f = 1; f <= 2; ++f) {
        const std::vector<std::string> list = ports.List(f);
        size_t place = 0;
        for (const std::string& p : list) {
            Entry e;
            e.label = labels.Label(p);
            e.port = p;
            e.flavour = f;
            e.probed = f == flavour && place < kRoundSlots;
            e.beyond = f == flavour && place >= kRoundSlots;
            ++place;
            entries.push_back(e);
        }
    }
    std::vector<Entry*> served;
    for (Entry& e : entries) {
        if (e.probed) served.push_back(&e);
    }
    ProbeAll(engine, served);

    const bool people = !(options.json && options.quiet);
    int targets = 0;
    std::vector<std::string> beyond;
    for (const Entry& e : entries) {
        if (e.beyond) {
            beyond.push_back(e.label + " " + e.port);
            continue;
        }
        if (e.probed && e.found.target) ++targets;
        const std::string line =
            Format(IDS_STATION_LIST_LINE, {e.label, e.port, std::to_string(e.flavour), What(e)});
        if (options.json && (!e.probed || e.found.reach == hx::ProbeReach::NotOpened)) {
            // Not opened: named for people only.
            if (people) console.Line(line, true);
            continue;
        }
        if (options.json) {
            nlohmann::ordered_json o;
            o["port"] = e.label;
            o["device"] = e.port;
            o["flavour"] = e.flavour;
            if (e.found.answered)
                o["model"] = e.found.model;
            else
                o["model"] = nullptr;
            o["target"] = e.found.target;
            console.Record(o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
            continue;
        }
        console.Line(line, false);
    }
    if (people) {
        if (!beyond.empty()) {
            std::string names;
            for (const std::string& b : beyond) names += (names.empty() ? "" : " ") + b;
            console.Line(Format(IDS_STATION_BEYOND_TABLE, {std::to_string(beyond.size()), names}),
                         options.json);
        }
        console.Line(Format(IDS_STATION_LIST_COUNT,
                            {std::to_string(entries.size()), std::to_string(targets)}),
                     options.json);
    }
    return kExitAllUpdated;
}

}  // namespace station
