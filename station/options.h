// The station's command line.
#pragma once

#include <string>
#include <vector>

namespace station {

struct Options {
    std::string kitDir;       // --kit DIR; empty: the program's own folder
    bool yes = false;         // --yes: consent given on the command line
    bool autoRounds = false;  // --auto
    int jobs = 0;             // --jobs N; 0: every target logger of a round at once
    std::string resultsFile;  // --results FILE; empty: beside the kit
    std::string tracesDir;    // --traces DIR; empty: no trace files
    bool json = false;        // --json: records on standard output and nothing else
    bool quiet = false;       // --quiet
    bool list = false;        // --list: probe and list the attached loggers, write nothing
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name. false: a usage error, said in *error. --help,
// -h and, on Windows, /? ask for the help.
// slashHelp: "/?" asks for the help too, as Windows programs take it (elsewhere it could be a
// path).
bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error,
                  bool slashHelp);

}  // namespace station
