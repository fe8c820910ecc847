// What the station needs of the platform and of the engine, behind small interfaces so that its
// rounds run the same on Windows, on Linux and in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sinks.h"
#include "engine/update.h"

namespace station {

// Device paths of the present loggers of driver flavour 1 or 2, in the order in which the link
// library numbers them (member i is index i).
class Ports {
  public:
    virtual ~Ports() = default;
    virtual std::vector<std::string> List(int flavour) = 0;
};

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

}  // namespace station
