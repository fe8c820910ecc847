// The station's run: consent, then rounds until the technician ends it, then the exit status.
#pragma once

#include <atomic>
#include <string>

#include "station/console.h"
#include "station/options.h"
#include "station/ports.h"
#include "station/recorder.h"
#include "station/round.h"

namespace station {

enum Exit : int {
    kExitAllUpdated = 0,
    kExitSomeFailed = 1,
    kExitKitOrUsage = 2,
    kExitNothingWritten = 3,
};

struct RunSetup {
    Options options;
    LoggerEngine* engine = nullptr;
    Ports* ports = nullptr;
    Recorder* recorder = nullptr;
    Console* console = nullptr;
    InputQueue* input = nullptr;
    // Ctrl-C and the other requests to end, counted by the host's signal handling.
    std::atomic<int>* interrupts = nullptr;
    std::string sha256;
    std::string version;
};

// Asks for consent unless --yes, then runs rounds. The caller holds the logger lock.
int RunStation(const RunSetup& setup);

}  // namespace station
