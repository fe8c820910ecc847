#include "station/round.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/results.h"
#include "engine/writing_hold.h"
#include "link/clock.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "station/display.h"
#include "station/files.h"
#include "station/station.h"
#include "station/trace_file.h"

namespace station {
namespace {

// The station shows no box: the record names what the warning would have said.
class NoBox final : public hx::MessageSink {
  public:
    void Warning(int) override {}
};

// The jobs of a round with --jobs N: at most N loggers are written at once, in slot order (the
// port order of the round's enumeration); a logger waits only for those before it that are still
// being probed or wait for a job themselves. Without a limit nobody waits.
class JobGate {
  public:
    JobGate(int jobs, const RoundLoggers& loggers) : limited_(jobs > 0), free_(jobs) {
        if (limited_) {
            for (const auto& l : loggers) queue_[l->index] = false;
        }
    }
    // Waits for a job; false once a stop was asked (the logger is not written).
    bool Enter(int32_t slot, const std::atomic<bool>& stopping) {
        if (!limited_) return !stopping.load();
        std::unique_lock<std::mutex> lock(mutex_);
        queue_[slot] = true;
        for (;;) {
            if (stopping.load()) {
                queue_.erase(slot);
                changed_.notify_all();
                return false;
            }
            const auto head = queue_.begin();
            if (free_ > 0 && head->first == slot) {
                queue_.erase(head);
                --free_;
                changed_.notify_all();
                return true;
            }
            // A stop is seen within a tick even without a notification.
            changed_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    // The logger at slot takes no job: it is passed over.
    void Skip(int32_t slot) {
        if (!limited_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.erase(slot);
        changed_.notify_all();
    }
    // Gives back the job taken by Enter.
    void Leave() {
        if (!limited_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++free_;
        changed_.notify_all();
    }

  private:
    const bool limited_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int free_;                       // jobs free
    std::map<int32_t, bool> queue_;  // slot: waiting for a job (true) or still being probed
};

void Finish(const RunShared& run, RoundLogger& l, bool removed) {
    hx::Clock& clock = hx::CurrentClock();
    LoggerRecord& r = l.record;
    r.endSeconds = clock.WallSeconds();
    r.ms = clock.NowMs() - l.startMs.load();
    r.code = l.outcome.result;
    r.blocks = l.outcome.acknowledged;
    r.total = l.outcome.totalBlocks;
    ResultText text = DescribeResult(l.outcome, removed, l.restarted);
    r.key = text.key;
    r.message = std::move(text.message);
    run.recorder->Write(r);
    l.state = r.code == 0 ? LoggerState::Done : LoggerState::Failed;
}

// Sent right after the logger's own transfer: it goes to the port that was written, or nowhere.
void Restart(const RunShared& run, RoundLogger& l, hx::TraceSink& trace) {
    l.state = LoggerState::Restarting;
    const int sent = run.engine->Restart(l.index, l.port, trace);
    l.restarted = sent == hx::restart::kSent;
    if (sent == hx::restart::kOpenFailed) run.say(Text(IDS_STATION_REMOVED) + ": " + l.label);
    // Its image is in whatever the restart gave: whoever is at this port next waits for the
    // port rule.
    std::lock_guard<std::mutex> lock(*run.trackerMutex);
    run.tracker->Updated(l.port, hx::CurrentClock().NowMs());
}

void Transfer(const RunShared& run, RoundLogger& l) {
    hx::Clock& clock = hx::CurrentClock();
    l.startMs = clock.NowMs();
    LoggerRecord& r = l.record;
    r.startSeconds = clock.WallSeconds();
    r.device = l.port;
    r.port = l.label;
    r.flavour = run.flavour;
    r.model = static_cast<int>(l.probed.model);
    r.sha256 = run.sha256;
    r.version = run.version;
    l.state = LoggerState::Writing;

    if (!run.tracesDir.empty()) {
        std::string name = TraceFileName(r.startSeconds, l.port);
        for (int n = 2; !l.trace.Create(JoinFile(run.tracesDir, name)) && n < 100; ++n) {
            name = TraceFileName(r.startSeconds, l.port) + "-" + std::to_string(n);
        }
        if (l.trace.On()) {
            r.trace = name;
            l.trace.Put(l.probeTrace);
        } else {
            name = TraceFileName(r.startSeconds, l.port);
            r.trace = TraceNotWhole(name, false);
            run.say(TraceCutText(l.port, name));
        }
    }
    NoTrace none;
    hx::TraceSink& trace = l.trace.On() ? static_cast<hx::TraceSink&>(l.trace) : none;
    NoBox noBox;
    l.outcome = run.engine->Update(l.index, l.port, l.progress, trace, noBox);
    if (l.outcome.result == 0) Restart(run, l, trace);
    if (!l.trace.Close() && r.trace) {
        run.say(TraceCutText(l.port, *r.trace));
        r.trace = TraceNotWhole(*r.trace, true);
    }
    Finish(run, l, l.outcome.result != 0 && !StillAt(*run.ports, run.flavour, l.port));
}

// One logger's whole turn on its worker: its probe, then, if it is to be written, its job, its
// transfer, its restart and its record.
void HandleLogger(const RunShared& run, RoundLogger& l, JobGate& gate,
                  std::atomic<int32_t>& found) {
    if (run.stopping->load()) {
        gate.Skip(l.index);
        l.state = LoggerState::Stopped;
        return;
    }
    TraceRecords probeTrace;
    NoTrace none;
    const bool traces = !run.tracesDir.empty();
    l.probed = run.engine->Probe(l.index, l.port,
                                 traces ? static_cast<hx::TraceSink&>(probeTrace) : none, found);
    if (traces) l.probeTrace = probeTrace.Records();
    const bool write = run.admit ? run.admit(l) : l.probed.target;
    if (!write) {
        gate.Skip(l.index);
        l.state = LoggerState::PassedOver;
        return;
    }
    l.state = LoggerState::Waiting;
    if (!gate.Enter(l.index, *run.stopping)) {
        l.state = LoggerState::Stopped;
        return;
    }
    // A record that could not be kept stops the run: no further logger is started.
    if (run.recorder->Broken()) {
        gate.Leave();
        l.state = LoggerState::Stopped;
        return;
    }
    Transfer(run, l);
    gate.Leave();
}

// Runs each(i) for every i below count, on one worker per item so that they run side by side.
void SideBySide(size_t count, const std::function<void(size_t)>& each) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            const size_t i = next++;
            if (i >= count) return;
            each(i);
        }
    };
    std::vector<std::thread> workers;
    for (size_t w = 0; w < count; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the workers that did start take the rest, one after another
        }
    }
    if (workers.empty()) work();
    for (std::thread& t : workers) t.join();
}

}  // namespace

// Start 2026-12-18T10:55:55Z and port "/run/x/unit 1" give "20261218T105555Z_unit_1.trace".
std::string TraceFileName(int64_t startSeconds, const std::string& port) {
    std::string stamp;
    for (char c : Iso8601(startSeconds)) {
        if (c != '-' && c != ':') stamp += c;
    }
    const size_t cut = port.find_last_of("/\\");
    std::string name = cut == std::string::npos ? port : port.substr(cut + 1);
    for (char& c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) c = '_';
    }
    // Keeps the last name to 48 bytes, so a long device path cannot make an overlong file name.
    if (name.size() > 48) name.resize(48);
    return stamp + "_" + name + ".trace";
}

void RunRound(const RunShared& run, RoundLoggers& loggers) {
    // The PC stays awake from the first probe until the last restart command has gone out; a
    // sleep in between would leave loggers half-written.
    hx::WritingHold awake;
    JobGate gate(run.jobs, loggers);
    std::atomic<int32_t> found{0};
    // One worker per logger, so that every probe runs side by side with the others.
    SideBySide(loggers.size(), [&](size_t i) { HandleLogger(run, *loggers[i], gate, found); });
}

std::string BeyondTableText(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
    return Format(IDS_STATION_BEYOND_TABLE, {std::to_string(names.size()), joined});
}

namespace {

struct ListedPort {
    std::string label;
    std::string port;
    int flavour = 0;
    bool probed = false;  // in the library's flavour and within its table
    bool beyond = false;  // past the table's end
    Probed found;
};

// Every served logger probed at once, each on its own thread and slot.
void ProbeListed(LoggerEngine& engine, std::vector<ListedPort*>& served) {
    std::atomic<int32_t> count{0};
    SideBySide(served.size(), [&](size_t i) {
        NoTrace none;
        served[i]->found = engine.Probe(static_cast<int32_t>(i), served[i]->port, none, count);
    });
}

std::string FindingText(const ListedPort& e) {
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
    std::vector<ListedPort> entries;
    for (int f = 1; f <= 2; ++f) {
        const std::vector<std::string> list = ports.List(f);
        size_t place = 0;
        for (const std::string& p : list) {
            ListedPort e;
            e.label = labels.Label(p);
            e.port = p;
            e.flavour = f;
            e.probed = f == flavour && place < kRoundSlots;
            e.beyond = f == flavour && place >= kRoundSlots;
            ++place;
            entries.push_back(e);
        }
    }
    std::vector<ListedPort*> served;
    for (ListedPort& e : entries) {
        if (e.probed) served.push_back(&e);
    }
    ProbeListed(engine, served);

    const bool linesShown = !(options.json && options.quiet);
    int targets = 0;
    std::vector<std::string> beyond;
    for (const ListedPort& e : entries) {
        if (e.beyond) {
            beyond.push_back(e.label + " " + e.port);
            continue;
        }
        if (e.probed && e.found.target) ++targets;
        const std::string line = Format(
            IDS_STATION_LIST_LINE, {e.label, e.port, std::to_string(e.flavour), FindingText(e)});
        if (options.json && (!e.probed || e.found.reach == hx::ProbeReach::NotOpened)) {
            // Not opened: named for people only.
            if (linesShown) console.Line(line, true);
            continue;
        }
        if (options.json) {
            const std::optional<uint32_t> model =
                e.found.answered ? std::optional<uint32_t>(e.found.model) : std::nullopt;
            console.Record(ListedJsonLine(e.label, e.port, e.flavour, model, e.found.target) +
                           "\n");
            continue;
        }
        console.Line(line, false);
    }
    if (linesShown) {
        if (!beyond.empty()) console.Line(BeyondTableText(beyond), options.json);
        console.Line(Format(IDS_STATION_LIST_COUNT,
                            {std::to_string(entries.size()), std::to_string(targets)}),
                     options.json);
    }
    return kExitAllUpdated;
}

}  // namespace station
