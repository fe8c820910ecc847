// One round: every logger the round found attached is probed at once, each on its own worker
// and in its own library slot, with exactly the dialog's probe; a target logger that may be
// written is written by the same worker as soon as its own probe found it (with --jobs N, N at a
// time, in port order), and gets its restart command right after its own transfer, then its
// record.
//
// Every logger is opened by its port, in the library slot of its place in the round's
// enumeration (unique within the round): a logger that leaves, unplugged or for its restart,
// moves the enumeration places of the loggers after it, but neither their ports nor their slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sinks.h"
#include "engine/update.h"
#include "station/console.h"
#include "station/options.h"
#include "station/ports.h"
#include "station/record.h"
#include "station/recorder.h"
#include "station/trace_file.h"

namespace station {

// What a logger's probe found.
struct Probed {
    int32_t index = 0;  // its slot
    hx::ProbeReach reach = hx::ProbeReach::NotOpened;
    int32_t openResult = 0;  // NotOpened: -1 the driver did not open it, -2 a pipe did not open
    bool answered = false;   // an answer passed its tests
    bool target = false;     // and it came from a KP/KN-63
    uint32_t model = 0;
};

// The engine's update of one logger, with the kit's values and image.
class LoggerEngine {
  public:
    virtual ~LoggerEngine() = default;
    // The driver flavour the library serves, decided as the dialog's probe decides it (its count
    // of the attached loggers takes the first flavour while any of its loggers is there): 0 while
    // none is attached, then 1 or 2 for the rest of the process.
    virtual int ServedFlavour() = 0;
    // The dialog's probe of the one logger at port, in library slot `slot` (frame, 100 ms, the
    // read, the tests), its lines to trace. Probes of different slots run side by side; count is
    // the round's shared count of the targets found.
    virtual Probed Probe(int32_t slot, const std::string& port, hx::TraceSink& trace,
                         std::atomic<int32_t>& count) = 0;
    // Each logger is reached by its port, in a library slot of its own: a place in the enumeration
    // moves when an earlier logger leaves, a port does not.
    virtual hx::UpdateOutcome Update(int32_t slot, const std::string& port,
                                     hx::UpdateProgress& progress, hx::TraceSink& trace,
                                     hx::MessageSink& messages) = 0;
    // The restart command: a hx::restart result; kOpenFailed, with nothing sent, when no logger
    // is at port any more.
    virtual int Restart(int32_t slot, const std::string& port, hx::TraceSink& trace) = 0;
};

enum class LoggerState {
    Probing,     // its probe is under way
    Waiting,     // found, waiting for a job (--jobs)
    Writing,     // its transfer
    Restarting,  // its restart command
    Done,        // its record says updated
    Failed,      // its record says what failed
    PassedOver,  // not written: its probe said why, or it was not one to write again
    Stopped,     // a stop was asked before it was written: no record
};

struct RoundLogger {
    std::string port;
    std::string label;                      // the port's label ("P3")
    int32_t index = 0;                      // its library slot for the round
    Probed probed;                          // its probe's findings, once the state has left Probing
    std::vector<unsigned char> probeTrace;  // the trace records of its probe exchange
    std::atomic<LoggerState> state{LoggerState::Probing};
    std::atomic<int64_t> startMs{0};  // monotonic, once writing
    hx::UpdateProgress progress;
    // Written by its worker, read once the worker has ended.
    hx::UpdateOutcome outcome;
    bool restarted = false;  // its restart command went out
    LoggerRecord record;
    TraceFile trace;  // open from the first frame to the restart
};

// What every round of a run shares.
struct RunShared {
    LoggerEngine* engine = nullptr;
    Ports* ports = nullptr;
    Recorder* recorder = nullptr;
    PortTracker* tracker = nullptr;
    std::mutex* trackerMutex = nullptr;
    std::string tracesDir;  // empty: no trace files
    std::string sha256;
    std::string version;
    int flavour = 0;
    int jobs = 0;  // 0: all at once
    const std::atomic<bool>* stopping = nullptr;
    // A line for the person at the station (an event), already in the string table's words.
    std::function<void(const std::string&)> say;
    // On the logger's worker once its probe is in: whether it is written now. One that is not is
    // passed over (the callee names it). Empty: every target logger is written.
    std::function<bool(RoundLogger&)> admit;
};

using RoundLoggers = std::vector<std::unique_ptr<RoundLogger>>;

// Runs the round on the calling thread until every logger has been probed and every one started
// has its record. Loggers not yet written when a stop is asked are left Stopped, without record.
void RunRound(const RunShared& run, RoundLoggers& loggers);

// A file name for a logger's trace: its start time and its port's last name.
std::string TraceFileName(int64_t startSeconds, const std::string& port);

// The line naming the ports a round (or the list) leaves out, being beyond the library's table;
// each name is "<label> <device path>" or the label alone.
std::string BeyondTableText(const std::vector<std::string>& names);

// --list: every attached logger probed once, as a round probes it (side by side, each with the
// dialog's probe), and listed: its port label, device path, driver flavour, model and whether it
// is one to write; then the count. Nothing is written to any logger and no record is made.
// The caller holds the logger lock. With --json, standard output gets one JSON object per
// logger that opened ({port, device, flavour, model, target}) and nothing else. Returns the
// exit status (0).
int ListLoggers(const Options& options, LoggerEngine& engine, Ports& ports, Console& console);

}  // namespace station
