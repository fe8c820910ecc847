#include "sim/posix/sim_options.h"

namespace hxsim::posix {

namespace {

// The --help text around the shared parts.
constexpr hxsim::SimUsageText kUsage{
    .program = "kplogger-sim",
    .about =
        "Serves simulated KP/KN-63 loggers to HxLinkKit on the POSIX stand-in for the USB\n"
        "driver: each logger is a SOCK_SEQPACKET socket in the class directory of its driver\n"
        "flavour under the device root, with its two pipe sockets beside it. Runs until\n"
        "SIGINT or SIGTERM, then removes its sockets and prints a summary per logger.\n",
    .optionsFirst =
        "  --root DIR         device root (default: $HXLINKKIT_DEVICE_ROOT, else /run/hxlinkkit)\n",
    .optionsAfter = "",
    .readyWhen = "once every socket exists",
    .events =
        "what the logger received (probe, block N at\n"
        "                                       0xADDR sum ok|BAD (last), restart, control\n"
        "                                       0xCODE, ...) and what happened to its sockets",
    .notes = "",
    .exitZero = "ended by a signal",
};

}  // namespace

bool ParseSimOptions(int argc, const char* const* argv, SimOptions* out, std::string* error) {
    *out = SimOptions{};
    hxsim::SimCliRules rules;
    rules.extra = [out](hxsim::CliArgs& args, std::string* why) {
        // NotMine gives the argument back to the shared parser, so this test must come before any
        // value is taken.
        if (!args.Is("--root")) return hxsim::CliTake::NotMine;
        std::string value;
        if (!args.TakeValue("--root", &value, why)) return hxsim::CliTake::Failed;
        // An empty root means the default in main, so --root "" is refused instead of quietly
        // serving there.
        if (value.empty()) {
            *why = "--root needs a directory";
            return hxsim::CliTake::Failed;
        }
        out->root = value;
        return hxsim::CliTake::Taken;
    };
    // out serves as its SimCli base here, while the callback fills root.
    return hxsim::ParseSimCli(argc, argv, rules, out, error);
}

std::string SimUsage() {
    return hxsim::SimUsage(kUsage);
}

}  // namespace hxsim::posix
