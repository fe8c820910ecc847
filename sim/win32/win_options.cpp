#include "sim/win32/win_options.h"

namespace hxsim::win32 {

namespace {

// The --help text around the shared parts.
constexpr hxsim::SimUsageText kUsage{
    .program = "kplogger-sim.exe",
    .about =
        "Serves simulated KP/KN-63 loggers to HxLinkKit.dll on Windows (made for wine): each\n"
        "logger is registered with SetupAPI as device ROOT\\KPLOGGERSIM\\<NAME> exposing the\n"
        "interface class of its driver flavour, and its device path leads to named pipes that\n"
        "this program serves: the driver, and the write and read pipes named as the library\n"
        "formats them. Runs until Ctrl-C, the stop file, or (with --stdin) the end of standard\n"
        "input; then removes its registry keys and links and prints a summary per logger.\n"
        "Keys left by a simulator that died are removed at the next start.\n",
    .optionsFirst = "",
    .optionsAfter =
        "  --stop-file FILE   end once FILE exists\n"
        "  --stdin            end when standard input reaches its end\n"
        "  /?                 the same as --help\n",
    .readyWhen = "once every logger is registered and served",
    .events = "what the logger received",
    .notes =
        "\n"
        "Limits of the pipes: a write always reaches the logger whole, so refusecmd,\n"
        "refuseblock and partial writes are noted but not shown to the library; the vendor\n"
        "request cannot reach a pipe (the library sees it fail).\n",
    .exitZero = "ended normally",
};

}  // namespace

bool ParseWinSimOptions(int argc, const char* const* argv, WinSimOptions* out, std::string* error) {
    *out = WinSimOptions{};
    hxsim::SimCliRules rules;
    rules.emptyValueIsError = true;
    rules.namesIgnoreCase = true;  // device instance ids are not case-sensitive
    rules.slashHelp = true;
    rules.extra = [out](hxsim::CliArgs& args, std::string* why) {
        if (args.Arg() == "--stdin") {
            out->stopOnStdinEnd = true;
            return hxsim::CliTake::Taken;
        }
        if (!args.Is("--stop-file")) return hxsim::CliTake::NotMine;
        if (!args.TakeValue("--stop-file", &out->stopFile, why)) return hxsim::CliTake::Failed;
        return hxsim::CliTake::Taken;
    };
    return hxsim::ParseSimCli(argc, argv, rules, out, error);
}

std::string WinSimUsage() {
    return hxsim::SimUsage(kUsage);
}

}  // namespace hxsim::win32
