// One round: the target loggers the probe found are written at once, each on its own worker, up
// to the job limit; a logger that was updated gets its restart command right after its own
// transfer, on the same worker, then its record.
//
// Every logger is opened by its port, in the library slot of its probe index (unique within the
// round): a logger that leaves, unplugged or for its restart, moves the enumeration places of the
// loggers after it, but neither their ports nor their slots.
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

enum class LoggerState { Waiting, Writing, Restarting, Done, Failed };

struct RoundLogger {
    std::string port;
    int32_t index = 0;  // its place at the probe; its library slot for the round
    uint32_t model = 0;
    std::vector<unsigned char> probeTrace;  // the trace records of its probe exchange
    std::atomic<LoggerState> state{LoggerState::Waiting};
    std::atomic<int64_t> startMs{0};  // monotonic, once writing
    hx::UpdateProgress progress;
    // Written by its worker, read once the worker has ended.
    hx::UpdateOutcome outcome;
    int warning = 0;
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
};

using RoundLoggers = std::vector<std::unique_ptr<RoundLogger>>;

// Runs the round on the calling thread until every started logger has its record. Loggers never
// started (a stop was asked first) stay Waiting and get no record.
void RunRound(const RunShared& run, RoundLoggers& loggers);

// A file name for a logger's trace: its start time and its port's last name.
std::string TraceFileName(int64_t startSeconds, const std::string& port);

}  // namespace station
