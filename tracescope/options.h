// Command line of the viewer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tracescope {

struct Options {
    std::string rawPath;   // --raw FILE: append every record, as received, to FILE
    int64_t count = 0;     // --count N: stop after N records (0: run until stopped)
    bool utc = false;      // --utc: show times in UTC instead of local time
    bool help = false;     // --help
    bool version = false;  // --version
};

// 0 parsed; otherwise error holds what was wrong (the caller prints usage and exits with 2).
int ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

std::string UsageText();

}  // namespace tracescope
