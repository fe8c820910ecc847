// The command line both simulators share: loggers (--logger DESC or a bare DESC), --save
// [NAME=]FILE, -q, -v, --help and --version, and the --help text around each program's own parts.
// Portable: each program adds its own options through SimCliRules::extra.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/model/logger_description.h"

namespace hxsim {

struct SimCli {
    std::vector<LoggerConfig> loggers;   // at least one after a successful parse
    std::vector<std::string> saveFiles;  // per logger, "" when its image is not saved
    std::string replayFile;              // --replay FILE: serve the one logger from a recording
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

// The command line as it is walked, one argument at a time; given to a program's own options.
class CliArgs {
  public:
    CliArgs(int argc, const char* const* argv, bool emptyValueIsError)
        : argc_(argc), argv_(argv), emptyValueIsError_(emptyValueIsError) {}

    bool Done() const { return index_ >= argc_; }
    void Next() { ++index_; }
    std::string_view Arg() const { return argv_[index_]; }
    // The argument is NAME or NAME=VALUE.
    bool Is(std::string_view name) const;
    // The value of "NAME VALUE" (taking the next argument) or "NAME=VALUE".
    bool TakeValue(std::string_view name, std::string* value, std::string* error);

  private:
    int argc_;
    const char* const* argv_;
    bool emptyValueIsError_;
    int index_ = 1;
};

enum class CliTake { NotMine, Taken, Failed };

// Where the two programs' command lines differ.
struct SimCliRules {
    bool emptyValueIsError = false;  // "--opt=" is refused as "--opt needs a value"
    bool namesIgnoreCase = false;    // loggers whose names differ only in case are the same
    bool slashHelp = false;          // "/?" asks for the help text too, as Windows programs take
    // A program's own option; Failed with *error set.
    std::function<CliTake(CliArgs& args, std::string* error)> extra;
};

// argv[1..argc-1] (UTF-8). False with *error on anything it does not understand. --help and
// --version stop the parse there.
bool ParseSimCli(int argc, const char* const* argv, const SimCliRules& rules, SimCli* out,
                 std::string* error);

// What one program says in its --help text around the shared parts.
struct SimUsageText {
    std::string_view program;       // as in the usage line
    std::string_view about;         // the paragraphs after the usage line
    std::string_view optionsFirst;  // the program's own options before --logger
    std::string_view optionsAfter;  // the program's own options after --save
    std::string_view readyWhen;     // when "ready" is printed
    std::string_view events;        // what the [NAME] <event> lines say
    std::string_view notes;         // after the output lines
    std::string_view exitZero;      // what exit status 0 means
};

// The --help text.
std::string SimUsage(const SimUsageText& text);

}  // namespace hxsim
