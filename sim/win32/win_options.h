// The command line of kplogger-sim.exe: the shared one plus the ways to end the run.
#pragma once

#include <string>

#include "sim/model/sim_cli.h"

namespace hxsim::win32 {

struct WinSimOptions : hxsim::SimCli {
    std::string stopFile;         // end when this file exists ("" none)
    bool stopOnStdinEnd = false;  // end when standard input closes
};

// argv[1..argc-1] (UTF-8). False with *error on anything it does not understand.
bool ParseWinSimOptions(int argc, const char* const* argv, WinSimOptions* out, std::string* error);

// The --help text.
std::string WinSimUsage();

}  // namespace hxsim::win32
