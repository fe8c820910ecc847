// The command line of kplogger-sim.
#pragma once

#include <string>
#include <vector>

#include "logger_spec.h"

namespace hxsim::posix {

struct SimOptions {
    std::string root;                          // device root; empty: the link library's default
    std::vector<hxsim::LoggerConfig> loggers;  // at least one after a successful parse
    std::vector<std::string> saveFiles;        // per logger, "" when its image is not saved
    bool quiet = false;
    bool verbose = false;
    bool help = false;
};

// argv[1..argc-1]. False with *error on anything it does not understand.
bool ParseSimOptions(int argc, const char* const* argv, SimOptions* out, std::string* error);

// The --help text.
std::string SimUsage();

}  // namespace hxsim::posix
