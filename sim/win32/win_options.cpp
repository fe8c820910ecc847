#include "win_options.h"

#include <string_view>

namespace hxsim::win32 {

namespace {

bool Matches(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

// "--opt VALUE" or "--opt=VALUE".
bool TakeValue(std::string_view arg, std::string_view name, int* i, int argc,
               const char* const* argv, std::string* value, std::string* error) {
    if (arg == name) {
        if (*i + 1 >= argc) {
            *error = std::string(name) + " needs a value";
            return false;
        }
        *value = argv[++*i];
    } else {
        *value = std::string(arg.substr(name.size() + 1));
    }
    if (value->empty()) {
        *error = std::string(name) + " needs a value";
        return false;
    }
    return true;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool ParseWinSimOptions(int argc, const char* const* argv, WinSimOptions* out, std::string* error) {
    *out = WinSimOptions{};
    std::vector<std::string> saves;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (arg == "--help" || arg == "-h") {
            out->help = true;
            return true;
        } else if (arg == "--quiet" || arg == "-q") {
            out->quiet = true;
        } else if (arg == "--verbose" || arg == "-v") {
            out->verbose = true;
        } else if (arg == "--stdin") {
            out->stopOnStdinEnd = true;
        } else if (Matches(arg, "--stop-file")) {
            if (!TakeValue(arg, "--stop-file", &i, argc, argv, &value, error)) return false;
            out->stopFile = value;
        } else if (Matches(arg, "--save")) {
            if (!TakeValue(arg, "--save", &i, argc, argv, &value, error)) return false;
            saves.push_back(value);
        } else if (Matches(arg, "--logger") || (!arg.empty() && arg[0] != '-')) {
            if (arg[0] == '-') {
                if (!TakeValue(arg, "--logger", &i, argc, argv, &value, error)) return false;
            } else {
                value = std::string(arg);
            }
            hxsim::LoggerConfig config;
            std::string why;
            if (!hxsim::ParseLoggerSpec(value, &config, &why)) {
                *error = "logger \"" + value + "\": " + why;
                return false;
            }
            // Device instance ids are not case-sensitive.
            for (const auto& other : out->loggers) {
                if (SameNameNoCase(other.name, config.name)) {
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
    if (out->loggers.empty()) out->loggers.emplace_back();

    out->saveFiles.assign(out->loggers.size(), std::string());
    for (const std::string& save : saves) {
        // NAME=FILE names a logger; anything else is a file for the first logger.
        size_t target = 0;
        std::string file = save;
        const size_t eq = save.find('=');
        if (eq != std::string::npos) {
            for (size_t k = 0; k < out->loggers.size(); ++k) {
                if (out->loggers[k].name == save.substr(0, eq)) {
                    target = k;
                    file = save.substr(eq + 1);
                }
            }
        }
        if (file.empty()) {
            *error = "--save needs a file";
            return false;
        }
        out->saveFiles[target] = file;
    }
    return true;
}

std::string WinSimUsage() {
    std::string text =
        "Usage: kplogger-sim.exe [OPTIONS] [LOGGER-SPEC...]\n"
        "\n"
        "Serves simulated KP/KN-63 loggers to HxLinkKit.dll on Windows (made for wine): each\n"
        "logger is registered with SetupAPI as device ROOT\\KPLOGGERSIM\\<NAME> exposing the\n"
        "interface class of its driver flavour, and its device path leads to named pipes that\n"
        "this program serves: the driver, and the write and read pipes named as the library\n"
        "formats them. Runs until Ctrl-C, the stop file, or (with --stdin) the end of standard\n"
        "input; then removes its registry keys and links and prints a summary per logger.\n"
        "Keys left by a simulator that died are removed at the next start.\n"
        "\n"
        "Options:\n"
        "  --logger SPEC      a logger to serve (a bare SPEC argument does the same); several\n"
        "                     may be given; none: one logger with the defaults\n"
        "  --save [NAME=]FILE write the image logger NAME (default: the first) received to FILE,\n"
        "                     whenever its last block arrives and again at exit\n"
        "  --stop-file FILE   end once FILE exists\n"
        "  --stdin            end when standard input reaches its end\n"
        "  -q, --quiet        print only the ready line, errors, saves and the summary\n"
        "  -v, --verbose      also print every message both ways (first 16 bytes in hex)\n"
        "  -h, --help         this text\n"
        "\n"
        "Output (standard output, one line each, flushed):\n"
        "  [NAME] serving flavour F model M at PATH[ (SPEC)]  per logger, at start\n"
        "  ready                                once every logger is registered and served\n"
        "  [NAME] <event>                       what the logger received\n"
        "  [NAME] image saved to FILE (N bytes)\n"
        "  summary NAME: probes=P transfers=T blocks=B checksum-errors=E image-bytes=N\n"
        "          restart=yes|no complete=yes|no     (one line) per logger, at exit\n"
        "\n"
        "Limits of the pipes: a write always reaches the logger whole, so refusecmd,\n"
        "refuseblock and partial writes are noted but not shown to the library; the vendor\n"
        "request cannot reach a pipe (the library sees it fail).\n"
        "\n"
        "Exit status: 0 ended normally, 1 could not serve, 2 bad command line.\n"
        "\n"
        "LOGGER-SPEC:\n";
    text += hxsim::LoggerSpecHelp();
    return text;
}

}  // namespace hxsim::win32
