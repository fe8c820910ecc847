// The command line of kplogger-sim.exe.
#pragma once

#include <string>
#include <vector>

#include "logger_spec.h"

namespace hxsim::win32 {

struct WinSimOptions {
    std::vector<hxsim::LoggerConfig> loggers;  // at least one after a successful parse
    std::vector<std::string> saveFiles;        // per logger, "" when its image is not saved
    std::string stopFile;                      // end when this file exists ("" none)
    bool stopOnStdinEnd = false;               // end when standard input closes
    bool quiet = false;
    bool verbose = false;
    bool help = false;
};

// argv[1..argc-1] (UTF-8). False with *error on anything it does not understand.
bool ParseWinSimOptions(int argc, const char* const* argv, WinSimOptions* out, std::string* error);

// The --help text.
std::string WinSimUsage();

}  // namespace hxsim::win32
