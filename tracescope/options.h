// Command line of the viewer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tracescope {

struct Options {
    std::string rawPath;             // --raw FILE: append every record, as received, to FILE
    int64_t count = 0;               // --count N: stop after N records (0: run until stopped)
    bool utc = false;                // --utc: show times in UTC instead of local time
    bool plain = false;              // --plain: one line per record, as received
    std::string reportPath;          // --report FILE.html
    std::string bundlePath;          // --bundle BUNDLE: make a support bundle
    std::string kitDir;              // --kit DIR: the kit the bundle describes
    std::vector<std::string> files;  // traces or bundles to show instead of the mailslot
    bool help = false;               // --help, -h (and /? where the platform takes it)
    bool version = false;            // --version
};

// 0 parsed; otherwise error holds what was wrong (the caller prints usage and exits with 2).
// slashHelp: "/?" asks for help too.
int ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error,
                 bool slashHelp = false);

std::string UsageText();

}  // namespace tracescope
