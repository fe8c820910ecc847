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

#include "station/port_tracker.h"
#include "station/record.h"
#include "station/recorder.h"
#include "station/seams.h"
#include "station/trace_file.h"

namespace station {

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

// The library's table of open loggers: a round (and a list) serves at most this many, each in
// the slot of its place in the enumeration.
constexpr size_t kRoundSlots = 100;

// Runs the round on the calling thread until every logger has been probed and every one started
// has its record. Loggers not yet written when a stop is asked are left Stopped, without record.
void RunRound(const RunShared& run, RoundLoggers& loggers);

// A file name for a logger's trace: its start time and its port's last name.
std::string TraceFileName(int64_t startSeconds, const std::string& port);

// Whether port is among the attached loggers of flavour.
bool StillAt(Ports& ports, int flavour, const std::string& port);

}  // namespace station
