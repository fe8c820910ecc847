/*
 * Turns argv into a SimCli in one walk from left to right, then settles what depends on the whole
 * line. CliArgs holds the position, which TakeValue moves on when a value is an argument of its
 * own. Each argument is tried as a help, version or output flag, then by the program's own hook,
 * then as a shared option. The --save values are only collected on the way and given to loggers at
 * the end, so a --save may stand before the logger it names. SimUsage joins the shared help text
 * with each program's own parts.
 */
#include "sim/model/sim_cli.h"

namespace hxsim {

namespace {

// Folds ASCII letters only ('Q', 81, becomes 'q', 113). Other bytes, such as those of a UTF-8
// letter, must match exactly.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
    if (!ignoreCase) return a == b;
    // Folding never changes the number of bytes, so names of different sizes cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The --save values in order, applied once every logger is known. NAME=FILE names a served
// logger; a value whose part before '=' could be no logger's name (a path: "./a=b") is a file
// for the first logger. A name that no logger has is refused, so that no image lands in a file
// named after a typo.
bool AssignSaves(const std::vector<std::string>& saves, const SimCliRules& rules, SimCli* out,
                 std::string* error) {
    // One entry per logger, at the same index as in loggers; an empty string means the image is
    // not saved.
    out->saveFiles.assign(out->loggers.size(), std::string());
    for (const std::string& save : saves) {
        size_t target = 0;
        std::string file = save;
        const size_t eq = save.find('=');
        // Only the first '=' divides: "A=b=c" is the file "b=c" for logger A. When the part before
        // it is no logger name, the whole value stays the file and target stays 0.
        if (eq != std::string::npos && IsLoggerName(std::string_view(save).substr(0, eq))) {
            const std::string name = save.substr(0, eq);
            target = out->loggers.size();
            for (size_t k = 0; k < out->loggers.size(); ++k) {
                // At most one logger can match, since ParseSimCli refuses two names that are equal
                // under the same rule. If none does, target keeps the value loggers.size().
                if (SameName(out->loggers[k].name, name, rules.namesIgnoreCase)) target = k;
            }
            if (target == out->loggers.size()) {
                *error = "--save " + save + ": no logger named \"" + name + "\" is served";
                return false;
            }
            file = save.substr(eq + 1);
        }
        // Reached by "--save=" where empty values are let through, and by "NAME=" with nothing
        // after it.
        if (file.empty()) {
            *error = "--save needs a file";
            return false;
        }
        // A later --save for the same logger replaces the earlier one.
        out->saveFiles[target] = file;
    }
    return true;
}

}  // namespace

// For "--save" this accepts "--save" and "--save=x" but not "--saved". The size test comes first,
// so that arg[name.size()] stays within the argument.
bool CliArgs::Is(std::string_view name) const {
    const std::string_view arg = Arg();
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

// Call it only after Is(name) was true: the second branch relies on the '=' right after the name.
// For "--save=x" it takes the text from index 7, which is "x".
bool CliArgs::TakeValue(std::string_view name, std::string* value, std::string* error) {
    const std::string_view arg = Arg();
    if (arg == name) {
        // The next argument is taken as the value even if it starts with '-'. index_ is left on
        // it, and the caller's Next() then steps past it.
        if (index_ + 1 >= argc_) {
            *error = std::string(name) + " needs a value";
            return false;
        }
        *value = argv_[++index_];
    } else {
        *value = std::string(arg.substr(name.size() + 1));
    }
    // Covers both forms. Without this rule an empty value comes back as a success, and the caller
    // has to decide what it means.
    if (emptyValueIsError_ && value->empty()) {
        *error = std::string(name) + " needs a value";
        return false;
    }
    return true;
}

// On false, *out may be partly filled and is not to be used.
bool ParseSimCli(int argc, const char* const* argv, const SimCliRules& rules, SimCli* out,
                 std::string* error) {
    *out = SimCli{};
    std::vector<std::string> saves;
    for (CliArgs args(argc, argv, rules.emptyValueIsError); !args.Done(); args.Next()) {
        const std::string_view arg = args.Arg();
        std::string value;
        // Returning here skips the checks after the loop, so loggers may still be empty although
        // the result is true; the caller must look at help and version first. Errors earlier on
        // the line have already been reported, and whatever follows is not read.
        if (arg == "--help" || arg == "-h" || (rules.slashHelp && arg == "/?")) {
            out->help = true;
            return true;
        } else if (arg == "--version") {
            out->version = true;
            return true;
        } else if (arg == "--quiet" || arg == "-q") {
            out->quiet = true;
            continue;
        } else if (arg == "--verbose" || arg == "-v") {
            out->verbose = true;
            continue;
        }
        // The hook runs before the shared options below, so it can take over one of their names.
        // With NotMine the argument goes on to them, which requires that the hook has not moved
        // args.
        if (rules.extra) {
            const CliTake took = rules.extra(args, error);
            if (took == CliTake::Failed) return false;
            if (took == CliTake::Taken) continue;
        }
        if (args.Is("--replay")) {
            if (!args.TakeValue("--replay", &value, error)) return false;
            if (value.empty()) {
                *error = "--replay needs a file";
                return false;
            }
            out->replayFile = value;
        } else if (args.Is("--save")) {
            if (!args.TakeValue("--save", &value, error)) return false;
            saves.push_back(value);
        } else if (args.Is("--logger") || (!arg.empty() && arg[0] != '-')) {
            // The argument is not empty here: an empty one fails both tests above and ends as an
            // unknown option. A leading '-' therefore means the --logger form, anything else a
            // bare description.
            if (arg[0] == '-') {
                if (!args.TakeValue("--logger", &value, error)) return false;
            } else {
                value = std::string(arg);
            }
            LoggerConfig config;
            std::string why;
            if (!ParseLoggerDescription(value, &config, &why)) {
                *error = "logger \"" + value + "\": " + why;
                return false;
            }
            // Names must be unique because --save finds its logger by name. With namesIgnoreCase,
            // "KP" and "kp" count as the same name.
            for (const auto& other : out->loggers) {
                if (SameName(other.name, config.name, rules.namesIgnoreCase)) {
                    *error = "two loggers named \"" + config.name + "\"";
                    return false;
                }
            }
            out->loggers.push_back(std::move(config));
        } else {
            *error = "unknown option " + std::string(arg);
            return false;
        }
    }
    // Done before the replay checks, so --replay without a logger gets the default one and passes
    // the test for exactly one.
    if (out->loggers.empty()) out->loggers.emplace_back();
    if (!out->replayFile.empty()) {
        if (out->loggers.size() != 1) {
            *error = "--replay serves one logger";
            return false;
        }
        if (!out->loggers[0].faults.empty() || !saves.empty()) {
            *error = "--replay answers as the recording does: no faults, no --save";
            return false;
        }
    }
    // Runs for a replay too, where saves is empty, so that saveFiles still gets its one empty
    // entry.
    return AssignSaves(saves, rules, out, error);
}

std::string SimUsage(const SimUsageText& text) {
    const std::string_view parts[] = {
        "Usage: ",
        text.program,
        " [OPTIONS] [LOGGER-DESCRIPTION...]\n\n",
        text.about,
        "\nOptions:\n",
        text.optionsFirst,
        "  --logger DESC      a logger to serve, by its LOGGER-DESCRIPTION (a bare one does the\n"
        "                     same); several may be given; none: one logger with the defaults\n"
        "  --save [NAME=]FILE write the image logger NAME (default: the first) received to FILE,\n"
        "                     whenever its last block arrives and again at exit; NAME must be\n"
        "                     a logger served here, FILE absent or a regular file (a device,\n"
        "                     FIFO or folder there is refused and never replaced)\n",
        "  --replay FILE      serve one logger (its name and flavour from its description) from\n"
        "                     a trace recording: the raw records TraceScope saved with --raw\n"
        "                     FILE, or the support bundle TraceScope made of them (--bundle).\n"
        "                     Each command is answered with the answer recorded after\n"
        "                     the matching command (the n-th received matches the n-th\n"
        "                     recorded), so today's updater meets the logger the user's did;\n"
        "                     where it sends other bytes than the recording shows, a line\n"
        "                     \"[NAME] difference: frame F (...): byte B recorded 0xRR, sent\n"
        "                     0xSS\" says so, and at exit \"replay NAME: commands=C of R\n"
        "                     differences=D[ (first: ...)]\" sums up. A file that is no usable\n"
        "                     recording (cut off, two runs mixed, another program's records)\n"
        "                     is refused with exit status 1 and the reason.\n",
        text.optionsAfter,
        "  -q, --quiet        print only the ready line, errors, saves and the summary\n"
        "  -v, --verbose      also print every message both ways (first 16 bytes in hex)\n"
        "  -h, --help         this text\n"
        "      --version      the program's name and version\n"
        "\n"
        "Output (standard output, one line each, flushed):\n"
        "  [NAME] serving flavour F model M at PATH[ (DESC)]  per logger, at start\n"
        "  ready                                ",
        text.readyWhen,
        "\n  [NAME] <event>                       ",
        text.events,
        "\n"
        "  [NAME] attached | removed | off the bus for its restart | back from its restart\n"
        "         | a new logger attached       as its presence plan says (see below)\n"
        "  [NAME] image saved to FILE (N bytes)\n"
        "  summary NAME: probes=P transfers=T blocks=B checksum-errors=E image-bytes=N\n"
        "          restart=yes|no complete=yes|no violations=V[ (first: WORDS)]\n"
        "                                       (one line) per logger, at exit\n"
        "  complete=yes: the latest transfer reached its last block, every checksum held, a\n"
        "  restart followed, and no frame broke the protocol.\n"
        "  violations: frames the logger refused (answered with status 15) because a byte\n"
        "  the protocol fixes was wrong; WORDS names the first: which frame (counting every\n"
        "  write from 1), which bytes, what was expected and what was seen.\n",
        text.notes,
        "\nExit status: 0 ",
        text.exitZero,
        ", 1 could not serve, 2 bad command line.\n\nLOGGER-DESCRIPTION:\n",
        LoggerDescriptionHelp(),
    };
    std::string usage;
    for (const std::string_view part : parts) usage += part;
    return usage;
}

}  // namespace hxsim
