// What the station needs of the platform and of the engine, behind small interfaces so that its
// rounds run the same on Windows, on Linux and in tests.
#pragma once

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
    int32_t index = 0;
    bool answered = false;  // an answer passed its tests
    bool target = false;    // and it came from a KP/KN-63
    uint32_t model = 0;
};

// The engine's update of one logger, with the kit's values and image.
class LoggerEngine {
  public:
    virtual ~LoggerEngine() = default;
    // Every attached logger of the library's flavour, in index order. Each logger's lines go to
    // loggerTrace(index); the line that none is attached goes to trace.
    virtual std::vector<Probed> Probe(hx::TraceSink& trace,
                                      const hx::LoggerTraces& loggerTrace) = 0;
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
