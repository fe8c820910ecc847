#include "station/round.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "engine/results.h"
#include "engine/writing_hold.h"
#include "link/clock.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "station/files.h"
#include "station/result_text.h"
#include "station/station_strings.h"
#include "station/trace_file.h"

namespace station {
namespace {

// Takes the warning a transfer gives before its first block: the station shows no box, the
// record names it.
class WarningNote final : public hx::MessageSink {
  public:
    void Warning(int textId) override {
        if (first_ == 0) first_ = textId;
    }
    int First() const { return first_; }

  private:
    int first_ = 0;
};

bool StillAt(Ports& ports, int flavour, const std::string& port) {
    const std::vector<std::string> now = ports.List(flavour);
    return std::find(now.begin(), now.end(), port) != now.end();
}

void Finish(const RunShared& run, RoundLogger& l, bool removed) {
    hx::Clock& clock = hx::CurrentClock();
    LoggerRecord& r = l.record;
    r.endSeconds = clock.WallSeconds();
    r.ms = clock.NowMs() - l.startMs.load();
    r.code = l.outcome.result;
    r.blocks = l.outcome.acknowledged;
    r.total = l.outcome.totalBlocks;
    const ResultText text = DescribeResult(r.code, l.warning, removed, l.restarted);
    r.key = text.key;
    std::u16string message = hx::TableString(text.textId);
    if (text.textId == IDS_UPDATE_FAILED) {
        const size_t at = message.find(u"%d");
        if (at != std::u16string::npos)
            message.replace(at, 2, hx::Utf8ToUtf16(std::to_string(r.code)));
    }
    r.message = hx::Utf16ToUtf8(message);
    l.state = r.code == 0 ? LoggerState::Done : LoggerState::Failed;
    run.recorder->Write(r);
}

// Sent right after the logger's own transfer: it goes to the port that was written, or nowhere.
void Restart(const RunShared& run, RoundLogger& l, hx::TraceSink& trace) {
    l.state = LoggerState::Restarting;
    const int sent = run.engine->Restart(l.index, l.port, trace);
    l.restarted = sent == hx::restart::kSent;
    if (sent == hx::restart::kOpenFailed)
        run.say(hx::Utf16ToUtf8(hx::TableString(IDS_STATION_REMOVED)) + ": " + l.port);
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
    r.flavour = run.flavour;
    r.model = static_cast<int>(l.model);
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
    WarningNote note;
    l.outcome = run.engine->Update(l.index, l.port, l.progress, trace, note);
    l.warning = note.First();
    if (l.outcome.result == 0) Restart(run, l, trace);
    if (!l.trace.Close() && r.trace) {
        run.say(TraceCutText(l.port, *r.trace));
        r.trace = TraceNotWhole(*r.trace, true);
    }
    Finish(run, l, l.outcome.result != 0 && !StillAt(*run.ports, run.flavour, l.port));
}

}  // namespace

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
    if (name.size() > 48) name.resize(48);
    return stamp + "_" + name + ".trace";
}

void RunRound(const RunShared& run, RoundLoggers& loggers) {
    // The PC stays awake from the first worker until the last restart command has gone out; a
    // sleep in between would leave loggers half-written.
    hx::WritingHold awake;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            if (run.stopping->load() || run.recorder->Broken()) return;
            const size_t i = next++;
            if (i >= loggers.size()) return;
            Transfer(run, *loggers[i]);
        }
    };
    const size_t want =
        run.jobs > 0 ? std::min(loggers.size(), static_cast<size_t>(run.jobs)) : loggers.size();
    std::vector<std::thread> workers;
    for (size_t w = 0; w < want; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the workers that did start take the rest
        }
    }
    if (workers.empty()) {
        for (auto& l : loggers) {
            l->startMs = hx::CurrentClock().NowMs();
            l->record.device = l->port;
            l->outcome.result = hx::update::kWorkerNotStarted;
            Finish(run, *l, false);
        }
        return;
    }
    for (std::thread& t : workers) t.join();
}

}  // namespace station
