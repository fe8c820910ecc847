// The command line of kplogger-sim: the shared one plus the device root.
#pragma once

#include <string>

#include "sim/model/sim_cli.h"

namespace hxsim::posix {

struct SimOptions : hxsim::SimCli {
    std::string root;  // device root; empty: the link library's default
};

// argv[1..argc-1]. False with *error on anything it does not understand.
bool ParseSimOptions(int argc, const char* const* argv, SimOptions* out, std::string* error);

// The --help text.
std::string SimUsage();

}  // namespace hxsim::posix
