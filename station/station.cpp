#include "station/station.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "link/clock.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "station/port_board.h"
#include "station/port_tracker.h"
#include "station/round.h"
#include "station/station_strings.h"
#include "station/trace_file.h"

namespace station {
namespace {

// How often the station looks at the attached loggers and redraws.
constexpr uint32_t kTickMs = 200;

std::string Text(int id) {
    return hx::Utf16ToUtf8(hx::TableString(id));
}

// The string table's text with its %s and %d filled in, in order.
std::string Format(int id, const std::vector<std::string>& args) {
    std::string text = Text(id);
    size_t from = 0;
    for (const std::string& a : args) {
        const size_t s = text.find("%s", from);
        const size_t d = text.find("%d", from);
        const size_t at = std::min(s, d);
        if (at == std::string::npos) break;
        text.replace(at, 2, a);
        from = at + a.size();
    }
    return text;
}

struct Mapped {
    Probed probed;
    std::string port;
    std::vector<unsigned char> probeTrace;  // its probe's trace records
};

class Run {
  public:
    explicit Run(const RunSetup& s) : s_(s) {}
    int Go();

  private:
    bool People() const { return !s_.options.quiet; }
    void Say(const std::string& text) {
        if (People()) s_.console->Line(text, s_.options.json);
    }
    void Alert(const std::string& text) { s_.console->Line(text, true); }
    bool Consent();
    std::set<std::string> Look();
    bool ProbeAndMap(std::vector<Mapped>* out);
    void RoundThread();
    void StartRound();
    void EndRound();
    void Report();
    std::string Row(const RoundLogger& l) const;

    const RunSetup& s_;
    hx::Clock& clock_ = hx::CurrentClock();
    // The tracker and the board, shared by the look of the main loop and the round.
    std::mutex portsMutex_;
    PortTracker tracker_;
    PortBoard board_;
    std::atomic<int> flavour_{0};
    std::set<std::string> namedOtherFlavour_;
    std::atomic<bool> stopping_{false};
    std::thread round_;
    std::atomic<bool> roundDone_{false};
    bool roundRunning_ = false;
    std::mutex loggersMutex_;
    std::shared_ptr<RoundLoggers> loggers_;
    std::map<const RoundLogger*, LoggerState> shown_;
    int roundUpdated_ = 0;
    int roundFailed_ = 0;
};

bool Run::Consent() {
    if (s_.options.yes) return true;
    s_.console->Line(Text(IDS_STATION_CONSENT), s_.options.json);
    const InputQueue::Item answer = s_.input->Pop();
    return !answer.end && (answer.line == "y" || answer.line == "Y");
}

std::set<std::string> Run::Look() {
    std::set<std::string> attached;
    const int decided = flavour_.load();
    for (int f = 1; f <= 2; ++f) {
        const std::vector<std::string> ports = s_.ports->List(f);
        if (decided != 0 && f != decided) {
            // The library serves one flavour per process: the other one's loggers are not seen.
            for (const std::string& p : ports) {
                if (namedOtherFlavour_.insert(p).second)
                    Say(Format(IDS_STATION_OTHER_FLAVOUR, {p}));
            }
            continue;
        }
        attached.insert(ports.begin(), ports.end());
    }
    return attached;
}

bool Run::ProbeAndMap(std::vector<Mapped>* out) {
    const bool traces = !s_.options.tracesDir.empty();
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each logger's own probe exchange, for its trace file.
        std::map<int32_t, TraceRecords> probeTraces;
        NoTrace none;
        const hx::LoggerTraces loggerTrace = [&](int32_t index) -> hx::TraceSink& {
            return traces ? static_cast<hx::TraceSink&>(probeTraces[index]) : none;
        };
        const std::vector<std::string> before1 = s_.ports->List(1);
        const std::vector<std::string> before2 = s_.ports->List(2);
        const std::vector<Probed> probed = s_.engine->Probe(none, loggerTrace);
        if (s_.ports->List(1) != before1 || s_.ports->List(2) != before2) continue;
        int flavour = flavour_.load();
        // The library takes the first flavour while any of its loggers is there.
        if (flavour == 0 && !probed.empty()) flavour = before1.empty() ? 2 : 1;
        const std::vector<std::string> none2;
        const std::vector<std::string>& ports =
            flavour == 1 ? before1 : (flavour == 2 ? before2 : none2);
        if (ports.size() != probed.size()) continue;
        flavour_ = flavour;
        out->clear();
        for (const Probed& p : probed) {
            if (p.index < 0 || static_cast<size_t>(p.index) >= ports.size()) return false;
            out->push_back(
                {p, ports[static_cast<size_t>(p.index)], probeTraces[p.index].Records()});
        }
        return true;
    }
    return false;
}

void Run::RoundThread() {
    std::vector<Mapped> mapped;
    auto loggers = std::make_shared<RoundLoggers>();
    if (!ProbeAndMap(&mapped)) {
        Say(Text(IDS_STATION_SET_CHANGED));
    } else {
        for (const Mapped& m : mapped) {
            bool name = false;
            bool may = false;
            {
                std::lock_guard<std::mutex> lock(portsMutex_);
                board_.MarkHandled(m.port);
                may = m.probed.target && tracker_.MayWrite(m.port);
                name = !may && board_.NameOnce(m.port);
            }
            if (!m.probed.target) {
                if (name) {
                    Say(Format(IDS_STATION_OTHER_MODEL,
                               {m.probed.answered ? std::to_string(m.probed.model) : "?", m.port}));
                }
                continue;
            }
            if (!may) {
                if (name) Say(Format(IDS_STATION_NOT_AGAIN, {m.port}));
                continue;
            }
            auto l = std::make_unique<RoundLogger>();
            l->port = m.port;
            l->index = m.probed.index;
            l->model = m.probed.model;
            l->probeTrace = m.probeTrace;
            loggers->push_back(std::move(l));
        }
        if (loggers->empty()) Say(Text(IDS_STATION_NO_LOGGER));
    }
    {
        std::lock_guard<std::mutex> lock(loggersMutex_);
        loggers_ = loggers;
    }
    if (!loggers->empty()) {
        RunShared run;
        run.engine = s_.engine;
        run.ports = s_.ports;
        run.recorder = s_.recorder;
        run.tracker = &tracker_;
        run.trackerMutex = &portsMutex_;
        run.tracesDir = s_.options.tracesDir;
        run.sha256 = s_.sha256;
        run.version = s_.version;
        run.flavour = flavour_.load();
        run.jobs = s_.options.jobs;
        run.stopping = &stopping_;
        run.say = [this](const std::string& t) { Say(t); };
        RunRound(run, *loggers);
    }
    roundDone_ = true;
}

void Run::StartRound() {
    roundDone_ = false;
    shown_.clear();
    roundUpdated_ = s_.recorder->Updated();
    roundFailed_ = s_.recorder->Failed();
    try {
        round_ = std::thread([this] { RoundThread(); });
    } catch (const std::system_error&) {
        Alert(Text(IDS_STATION_NO_WORKER));
        stopping_ = true;  // the next round would fare no better
        return;
    }
    roundRunning_ = true;
}

std::string Run::Row(const RoundLogger& l) const {
    static const int kStateText[] = {IDS_STATION_WAITING, IDS_STATION_WRITING,
                                     IDS_STATION_RESTARTING, IDS_STATION_DONE, IDS_STATION_FAILED};
    const LoggerState state = l.state.load();
    std::string row = l.port + "  " + Text(kStateText[static_cast<int>(state)]);
    if (state == LoggerState::Done || state == LoggerState::Failed) {
        char tail[64];
        std::snprintf(tail, sizeof tail, " %d/%d %lldms", l.record.blocks, l.record.total,
                      static_cast<long long>(l.record.ms));
        row += tail;
        if (state == LoggerState::Failed) row += " " + l.record.message + " (" + l.record.key + ")";
        return row;
    }
    if (state != LoggerState::Writing) return row;
    const int32_t total = l.progress.totalBlocks.load();
    // blocksDone is the index of the block last acknowledged.
    const int32_t last = l.progress.blocksDone.load();
    const int32_t done = total > 0 && last > 0 ? last + 1 : 0;
    constexpr int kBar = 20;
    const int filled = total > 0 ? static_cast<int>(int64_t{done} * kBar / total) : 0;
    row += " [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBar - filled), '.') + "]";
    const double seconds = static_cast<double>(clock_.NowMs() - l.startMs.load()) / 1000.0;
    char tail[96];
    std::snprintf(tail, sizeof tail, " %d/%d", done, total);
    row += tail;
    // Speed and time left once two blocks have come back: the first one waits 2 s.
    if (done >= 2 && seconds > 0) {
        const double speed = done / seconds;
        std::snprintf(tail, sizeof tail, " %.1f blk/s %ds", speed,
                      static_cast<int>((total - done) / speed + 0.5));
        row += tail;
    }
    return row;
}

void Run::Report() {
    std::shared_ptr<RoundLoggers> loggers;
    {
        std::lock_guard<std::mutex> lock(loggersMutex_);
        loggers = loggers_;
    }
    if (!loggers) return;
    std::vector<std::string> rows;
    for (const auto& l : *loggers) {
        const LoggerState state = l->state.load();
        auto [it, fresh] = shown_.try_emplace(l.get(), LoggerState::Waiting);
        if (state != it->second) {
            it->second = state;
            // A terminal shows the states in the rows; a pipe gets a line per event.
            if (!s_.console->Terminal() || state == LoggerState::Done ||
                state == LoggerState::Failed)
                Say(Row(*l));
        }
        if (state != LoggerState::Done && state != LoggerState::Failed) rows.push_back(Row(*l));
    }
    if (People() && !s_.options.json) s_.console->Rows(rows);
}

void Run::EndRound() {
    round_.join();
    roundRunning_ = false;
    Report();
    if (People() && !s_.options.json) s_.console->Rows({});
    std::shared_ptr<RoundLoggers> loggers;
    {
        std::lock_guard<std::mutex> lock(loggersMutex_);
        loggers = loggers_;
        loggers_.reset();
    }
    if (loggers && !loggers->empty()) {
        Say(Format(IDS_STATION_SUMMARY, {std::to_string(s_.recorder->Updated() - roundUpdated_),
                                         std::to_string(s_.recorder->Failed() - roundFailed_)}));
    }
}

int Run::Go() {
    if (!Consent()) {
        Alert(Text(IDS_STATION_DECLINED));
        return kExitNothingWritten;
    }
    const bool autoRounds = s_.options.autoRounds;
    Say(Text(autoRounds ? IDS_STATION_PROMPT_AUTO : IDS_STATION_PROMPT));
    int interruptsSeen = 0;
    bool ended = false;
    for (;;) {
        const int64_t now = clock_.NowMs();
        const std::set<std::string> attached = Look();
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(portsMutex_);
            tracker_.Observe(attached, now);
            for (const std::string& p : attached) {
                if (board_.Attached().count(p) == 0)
                    lines.push_back(Format(IDS_STATION_ATTACHED, {p}));
            }
            for (const std::string& p : board_.Attached()) {
                if (attached.count(p) == 0) lines.push_back(Format(IDS_STATION_TAKEN_OFF, {p}));
            }
            board_.Observe(attached, now);
        }
        for (const std::string& line : lines) Say(line);

        const int interrupts = s_.interrupts->load();
        if (interrupts != interruptsSeen) {
            interruptsSeen = interrupts;
            if (!roundRunning_) {
                ended = true;
            } else if (!stopping_.exchange(true)) {
                Say(Text(IDS_STATION_STOPPING));
            } else {
                Say(Text(1014));  // a second request while loggers are written
            }
        }
        // A record that could not be kept has been told of: no further logger.
        if (s_.recorder->Broken()) stopping_ = true;
        if (roundRunning_ && roundDone_.load()) {
            EndRound();
            if (!ended && !stopping_)
                Say(Text(autoRounds ? IDS_STATION_PROMPT_AUTO : IDS_STATION_PROMPT));
        }
        if (!roundRunning_) {
            if (ended || stopping_) break;
            // Lines are taken one by one while no round runs, so a script's lines act in order.
            bool start = false;
            InputQueue::Item item;
            if (s_.input->TryPop(&item)) {
                if (item.end) {
                    // Hands-free runs often have no input at all.
                    if (!autoRounds) ended = true;
                } else if (item.line == "q") {
                    ended = true;
                } else if (item.line.empty()) {
                    start = true;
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
        if (roundRunning_) Report();
        clock_.SleepMs(kTickMs);
    }
    const int updated = s_.recorder->Updated();
    const int failed = s_.recorder->Failed();
    if (!s_.options.json || !s_.options.quiet) {
        s_.console->Line(Format(IDS_STATION_BYE, {std::to_string(updated), std::to_string(failed)}),
                         s_.options.json);
    }
    if (s_.recorder->Broken()) return kExitSomeFailed;
    if (updated + failed == 0) return kExitNothingWritten;
    return failed > 0 ? kExitSomeFailed : kExitAllUpdated;
}

}  // namespace

int RunStation(const RunSetup& setup) {
    Run run(setup);
    return run.Go();
}

}  // namespace station
