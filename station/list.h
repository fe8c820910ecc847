// --list: every attached logger probed once, as a round probes it (side by side, each with the
// dialog's probe), and listed: its port label, device path, driver flavour, model and whether it
// is one to write; then the count. Nothing is written to any logger and no record is made.
#pragma once

#include "station/console.h"
#include "station/options.h"
#include "station/seams.h"

namespace station {

// The caller holds the logger lock. With --json, standard output gets one JSON object per
// logger that opened ({port, device, flavour, model, target}) and nothing else. Returns the
// exit status (0).
int ListLoggers(const Options& options, LoggerEngine& engine, Ports& ports, Console& console);

}  // namespace station
