#include "station/station.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "link/clock.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "station/display.h"
#include "station/ports.h"
#include "station/record.h"
#include "station/round.h"

namespace station {
namespace {

// How often the station looks at the attached loggers and redraws.
constexpr uint32_t kTickMs = 200;

class Run {
  public:
    explicit Run(const RunSetup& s) : setup_(s) {}
    int RunUntilEnd();

  private:
    // Events for the person at the station: not with --quiet.
    bool EventsShown() const { return !setup_.options.quiet; }
    void Say(const std::string& text) {
        if (EventsShown()) setup_.console->Line(text, setup_.options.json);
    }
    // Results and summaries: with --quiet too (with --json, records say it all to a script).
    bool ResultsShown() const { return !(setup_.options.quiet && setup_.options.json); }
    void Result(const std::string& text) {
        if (ResultsShown()) setup_.console->Line(text, setup_.options.json);
    }
    void Alert(const std::string& text) { setup_.console->Line(text, true); }
    bool RowsShown() const {
        return setup_.console->Terminal() && !setup_.options.quiet && !setup_.options.json;
    }
    bool Consent();
    // The port's label, with its device path the first time a line names it.
    std::string LabelForLine(const std::string& port);
    std::set<std::string> ListAttachedPorts();
    void RoundThread();
    bool Admit(RoundLogger& l);
    void StartRound();
    void EndRound();
    void Report();
    void Summary(int textId, const Counts& counts);
    std::string Row(const RoundLogger& l, int columns) const;
    std::string ResultLine(const RoundLogger& l) const;

    const RunSetup& setup_;
    hx::Clock& clock_ = hx::CurrentClock();
    PortLabels labels_;
    std::mutex namedMutex_;
    std::set<std::string> named_;  // ports whose device path a line has shown
    // The tracker and the board, shared by the look of the main loop and the round.
    std::mutex portsMutex_;
    PortTracker tracker_;
    PortBoard board_;
    std::atomic<int> flavour_{0};
    std::atomic<bool> stopping_{false};
    std::thread round_;
    std::atomic<bool> roundDone_{false};
    bool roundRunning_ = false;
    std::mutex loggersMutex_;
    std::shared_ptr<RoundLoggers> loggers_;
    // Ports the round passed over without a worker (the other driver, beyond the table).
    std::vector<std::pair<std::string, std::string>> passed_;
    std::map<const RoundLogger*, LoggerState> shown_;
    Tally tally_;  // the run's loggers, each once (main thread only)
};

bool Run::Consent() {
    if (setup_.options.yes) return true;
    setup_.console->Line(Text(IDS_STATION_CONSENT), setup_.options.json);
    const InputQueue::Item answer = setup_.input->Pop();
    return !answer.end && (answer.line == "y" || answer.line == "Y");
}

std::string Run::LabelForLine(const std::string& port) {
    const std::string label = labels_.Label(port);
    std::lock_guard<std::mutex> lock(namedMutex_);
    return named_.insert(port).second ? label + " " + port : label;
}

// Both flavours, each in the library's order: the first flavour's ports get their labels first.
std::set<std::string> Run::ListAttachedPorts() {
    std::set<std::string> attached;
    for (int f = 1; f <= 2; ++f) {
        const std::vector<std::string> ports = setup_.ports->List(f);
        labels_.LabelAll(ports);
        attached.insert(ports.begin(), ports.end());
    }
    return attached;
}

// On the logger's worker, once its probe is in.
bool Run::Admit(RoundLogger& l) {
    const Probed& p = l.probed;
    bool may = false;
    bool once = false;
    {
        std::lock_guard<std::mutex> lock(portsMutex_);
        may = p.target && tracker_.MayWrite(l.port);
        // What the logger is does not change while it stays: said once. A probe that failed
        // is said each round.
        if (!may && p.answered) once = board_.NameOnce(l.port);
    }
    if (may) return true;
    int id = 0;
    std::vector<std::string> args;
    if (p.answered) {
        if (once && p.target) id = IDS_STATION_NOT_AGAIN;
        if (once && !p.target) {
            id = IDS_STATION_OTHER_MODEL;
            args.push_back(std::to_string(p.model));
        }
    } else if (!StillAt(*setup_.ports, flavour_.load(), l.port)) {
        id = IDS_STATION_PROBE_REMOVED;  // whatever the probe met: the logger has gone
    } else if (p.reach == hx::ProbeReach::NotOpened) {
        id = p.openResult == -2 ? IDS_STATION_NO_PIPES : IDS_STATION_NOT_OPENED;
    } else if (p.reach == hx::ProbeReach::NotSent) {
        id = IDS_STATION_PROBE_NOT_SENT;
    } else if (p.reach == hx::ProbeReach::NoAnswer) {
        id = IDS_STATION_PROBE_NO_ANSWER;
    } else {
        id = IDS_STATION_PROBE_BAD_ANSWER;
    }
    if (id != 0) {
        args.push_back(LabelForLine(l.port));
        Say(Format(id, args));
    }
    return false;
}

void Run::RoundThread() {
    auto loggers = std::make_shared<RoundLoggers>();
    // As the dialog's probe: the library takes the first flavour while any of its loggers is
    // there, and keeps the flavour it took for the whole run.
    const int flavour = setup_.engine->ServedFlavour();
    if (flavour != 0) {
        flavour_ = flavour;
        const std::vector<std::string> ports = setup_.ports->List(flavour);
        const std::vector<std::string> others = setup_.ports->List(3 - flavour);
        labels_.LabelAll(flavour == 1 ? ports : others);
        labels_.LabelAll(flavour == 1 ? others : ports);
        std::vector<std::string> beyond;
        for (const std::string& p : others) {
            bool once = false;
            {
                std::lock_guard<std::mutex> lock(portsMutex_);
                board_.MarkHandled(p);
                once = board_.NameOnce(p);
            }
            if (once) Say(Format(IDS_STATION_OTHER_FLAVOUR, {LabelForLine(p)}));
            passed_.emplace_back(p, labels_.Label(p));
        }
        for (size_t i = 0; i < ports.size(); ++i) {
            const std::string& p = ports[i];
            {
                std::lock_guard<std::mutex> lock(portsMutex_);
                board_.MarkHandled(p);
            }
            if (i >= kRoundSlots) {
                beyond.push_back(LabelForLine(p));
                passed_.emplace_back(p, labels_.Label(p));
                continue;
            }
            auto l = std::make_unique<RoundLogger>();
            l->port = p;
            l->label = labels_.Label(p);
            l->index = static_cast<int32_t>(i);
            loggers->push_back(std::move(l));
        }
        if (!beyond.empty()) Say(BeyondTableText(beyond));
    }
    {
        std::lock_guard<std::mutex> lock(loggersMutex_);
        loggers_ = loggers;
    }
    if (!loggers->empty()) {
        RunShared run;
        run.engine = setup_.engine;
        run.ports = setup_.ports;
        run.recorder = setup_.recorder;
        run.tracker = &tracker_;
        run.trackerMutex = &portsMutex_;
        run.tracesDir = setup_.options.tracesDir;
        run.sha256 = setup_.sha256;
        run.version = setup_.version;
        run.flavour = flavour;
        run.jobs = setup_.options.jobs;
        run.stopping = &stopping_;
        run.say = [this](const std::string& t) { Say(t); };
        run.admit = [this](RoundLogger& l) { return Admit(l); };
        RunRound(run, *loggers);
    }
    roundDone_ = true;
}

void Run::StartRound() {
    roundDone_ = false;
    shown_.clear();
    passed_.clear();
    try {
        round_ = std::thread([this] { RoundThread(); });
    } catch (const std::system_error&) {
        Alert(Text(IDS_STATION_NO_WORKER));
        stopping_ = true;  // the next round would fare no better
        return;
    }
    roundRunning_ = true;
}

std::string Run::Row(const RoundLogger& l, int columns) const {
    static const int kStateText[] = {IDS_STATION_PROBING, IDS_STATION_WAITING, IDS_STATION_WRITING,
                                     IDS_STATION_RESTARTING};
    const LoggerState state = l.state.load();
    RowView view;
    view.label = l.label;
    view.state = Text(kStateText[std::min(static_cast<int>(state), 3)]);
    // Blocks once the image is in memory.
    if (state == LoggerState::Writing && l.progress.totalBlocks.load() > 0) {
        view.progress = true;
        view.total = l.progress.totalBlocks.load();
        view.done = l.progress.acknowledged.load();
        const int64_t ms = PausesLeftMs(view.done, view.total);
        view.left = Format(IDS_STATION_TIME_LEFT, {std::to_string((ms + 999) / 1000)});
    }
    return RowText(view, columns);
}

std::string Run::ResultLine(const RoundLogger& l) const {
    const LoggerRecord& r = l.record;
    std::string line =
        l.label + " " +
        Text(l.state.load() == LoggerState::Done ? IDS_STATION_DONE : IDS_STATION_FAILED);
    line += " " + std::to_string(r.blocks) + "/" + std::to_string(r.total) + " " +
            std::to_string(r.ms) + "ms";
    if (r.code != 0) line += " " + r.message + " (" + r.key + ")";
    return line;
}

void Run::Report() {
    std::shared_ptr<RoundLoggers> loggers;
    {
        std::lock_guard<std::mutex> lock(loggersMutex_);
        loggers = loggers_;
    }
    if (!loggers) return;
    const bool rows = RowsShown();
    const TerminalSize size = rows ? setup_.console->Size() : TerminalSize{};
    // One column is kept free (the console cuts there too), one line for the cursor below.
    const int columns = std::max(1, size.columns - 1);
    const size_t room = static_cast<size_t>(std::max(1, size.lines - 1));
    std::vector<std::string> live;
    std::vector<std::string> lines;
    size_t more = 0;
    for (const auto& l : *loggers) {
        const LoggerState state = l->state.load();
        auto [it, fresh] = shown_.try_emplace(l.get(), LoggerState::Probing);
        if (state != it->second) {
            it->second = state;
            if (state == LoggerState::Done || state == LoggerState::Failed) {
                if (ResultsShown()) lines.push_back(ResultLine(*l));
            } else if (!rows && EventsShown() &&
                       (state == LoggerState::Writing || state == LoggerState::Restarting)) {
                // A pipe gets a line per event; a terminal shows the states in the rows.
                lines.push_back(Row(*l, 200));
            }
        }
        if (!rows || state > LoggerState::Restarting) continue;
        if (live.size() + 1 < room) {
            live.push_back(Row(*l, columns));
        } else {
            ++more;
        }
    }
    if (!rows) {
        setup_.console->Lines(lines, setup_.options.json);
        return;
    }
    if (more == 1 && live.size() < room) {
        more = 0;  // the last one fits where the count would go
        for (auto it = loggers->rbegin(); it != loggers->rend(); ++it) {
            if ((*it)->state.load() <= LoggerState::Restarting) {
                live.push_back(Row(**it, columns));
                break;
            }
        }
    }
    if (more > 0) live.push_back(Format(IDS_STATION_MORE_ROWS, {std::to_string(more)}));
    // The rows first: a logger that has ended leaves its row as its line comes.
    setup_.console->Rows(live);
    setup_.console->Lines(lines, setup_.options.json);
}

void Run::Summary(int textId, const Counts& c) {
    Result(Format(textId, {std::to_string(c.updated), std::to_string(c.failed),
                           std::to_string(c.passedOver)}));
    for (const Failure& f : c.failures) {
        Result(
            Format(IDS_STATION_FAILED_PORT, {f.label, std::to_string(f.code), f.message, f.key}));
    }
}

void Run::EndRound() {
    round_.join();
    roundRunning_ = false;
    Report();
    if (RowsShown()) setup_.console->Rows({});
    std::shared_ptr<RoundLoggers> loggers;
    {
        std::lock_guard<std::mutex> lock(loggersMutex_);
        loggers = loggers_;
        loggers_.reset();
    }
    RoundTally round;
    auto note = [&](const std::string& port, const std::string& label, Outcome outcome,
                    const Failure& f) {
        round.Note(label, outcome, f);
        tally_.Note(port, label, outcome, f);
    };
    if (loggers) {
        for (const auto& l : *loggers) {
            const LoggerState state = l->state.load();
            if (state == LoggerState::Done) {
                note(l->port, l->label, Outcome::Updated, {});
            } else if (state == LoggerState::Failed) {
                note(l->port, l->label, Outcome::Failed,
                     {l->label, l->record.code, l->record.key, l->record.message});
            } else {
                note(l->port, l->label, Outcome::PassedOver, {});
            }
        }
    }
    for (const auto& [port, label] : passed_) note(port, label, Outcome::PassedOver, {});
    passed_.clear();
    const Counts counts = round.Round();
    if (counts.updated + counts.failed == 0) Say(Text(IDS_STATION_NO_LOGGER));
    if (counts.updated + counts.failed + counts.passedOver > 0)
        Summary(IDS_STATION_SUMMARY, counts);
}

int Run::RunUntilEnd() {
    if (!Consent()) {
        Alert(Text(IDS_STATION_DECLINED));
        return kExitNothingWritten;
    }
    const bool autoRounds = setup_.options.autoRounds;
    Say(Text(autoRounds ? IDS_STATION_PROMPT_AUTO : IDS_STATION_PROMPT));
    int interruptsSeen = 0;
    bool ended = false;
    uint64_t inputSeen = 0;
    for (;;) {
        const int64_t now = clock_.NowMs();
        const std::set<std::string> attached = ListAttachedPorts();
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(portsMutex_);
            tracker_.Observe(attached, now);
            for (const std::string& p : attached) {
                if (board_.Attached().count(p) == 0) lines.push_back(p);
            }
            for (const std::string& p : board_.Attached()) {
                if (attached.count(p) == 0) lines.push_back(p);
            }
            board_.Observe(attached, now);
            // A port seen empty, and not for a restart (or past the restart's bound): its logger
            // has gone for good.
            for (const std::string& p : tally_.Holding()) {
                if (attached.count(p) == 0 && tracker_.MayWrite(p)) tally_.Gone(p);
            }
        }
        for (const std::string& p : lines) {
            Say(Format(attached.count(p) != 0 ? IDS_STATION_ATTACHED : IDS_STATION_TAKEN_OFF,
                       {LabelForLine(p)}));
        }

        const int interrupts = setup_.interrupts->load();
        if (interrupts != interruptsSeen) {
            interruptsSeen = interrupts;
            if (!roundRunning_) {
                ended = true;
            } else if (!stopping_.exchange(true)) {
                Say(Text(IDS_STATION_STOPPING));
            } else {
                Say(Text(IDS_CANNOT_CLOSE_NOW));  // a second request while loggers are written
            }
        }
        // A record that could not be kept has been told of: no further logger.
        if (setup_.recorder->Broken()) stopping_ = true;
        if (roundRunning_ && roundDone_.load()) {
            EndRound();
            if (!ended && !stopping_)
                Say(Text(autoRounds ? IDS_STATION_PROMPT_AUTO : IDS_STATION_PROMPT));
        }
        bool took = false;
        if (!roundRunning_) {
            if (ended || stopping_) break;
            // Lines are taken one by one while no round runs, so a script's lines act in order.
            bool start = false;
            InputQueue::Item item;
            if (setup_.input->TryPop(&item)) {
                if (item.end) {
                    // Hands-free runs often have no input at all.
                    if (!autoRounds) ended = true;
                } else {
                    took = true;
                    if (item.line == "q") {
                        ended = true;
                    } else if (item.line.empty()) {
                        start = true;
                    }
                }
            }
            if (ended) break;
            if (autoRounds && !start) {
                std::lock_guard<std::mutex> lock(portsMutex_);
                start = board_.AutoReady(
                    now, [this](const std::string& p) { return tracker_.MayWrite(p); });
            }
            if (start) StartRound();
        }
        if (roundRunning_) {
            Report();
            clock_.SleepMs(kTickMs);
        } else if (!took) {
            // Idle: Enter starts the round at once, not on the next tick.
            setup_.input->WaitPush(&inputSeen, kTickMs);
        }
    }
    const Counts counts = tally_.Run();
    if (!(setup_.options.json && setup_.options.quiet)) Summary(IDS_STATION_BYE, counts);
    if (setup_.recorder->Broken()) return kExitSomeFailed;
    if (counts.updated + counts.failed == 0) return kExitNothingWritten;
    return counts.failed > 0 ? kExitSomeFailed : kExitAllUpdated;
}

}  // namespace

int RunStation(const RunSetup& setup) {
    Run run(setup);
    return run.RunUntilEnd();
}

}  // namespace station
