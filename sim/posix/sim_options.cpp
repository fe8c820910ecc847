#include "sim_options.h"

#include <string_view>

namespace hxsim::posix {

namespace {

// "--opt VALUE" or "--opt=VALUE".
bool TakeValue(std::string_view arg, std::string_view name, int* i, int argc,
               const char* const* argv, std::string* value, std::string* error) {
    if (arg == name) {
        if (*i + 1 >= argc) {
            *error = std::string(name) + " needs a value";
            return false;
        }
        *value = argv[++*i];
        return true;
    }
    *value = std::string(arg.substr(name.size() + 1));
    return true;
}

bool Matches(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

}  // namespace

bool ParseSimOptions(int argc, const char* const* argv, SimOptions* out, std::string* error) {
    *out = SimOptions{};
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
        } else if (Matches(arg, "--root")) {
            if (!TakeValue(arg, "--root", &i, argc, argv, &value, error)) return false;
            if (value.empty()) {
                *error = "--root needs a directory";
                return false;
            }
            out->root = value;
        } else if (Matches(arg, "--save")) {
            if (!TakeValue(arg, "--save", &i, argc, argv, &value, error)) return false;
            saves.push_back(value);
        } else if (Matches(arg, "--logger") || (!arg.empty() && arg[0] != '-')) {
            if (arg[0] == '-' && !TakeValue(arg, "--logger", &i, argc, argv, &value, error))
                return false;
            if (arg[0] != '-') value = std::string(arg);
            hxsim::LoggerConfig config;
            std::string why;
            if (!hxsim::ParseLoggerSpec(value, &config, &why)) {
                *error = "logger \"" + value + "\": " + why;
                return false;
            }
            for (const auto& other : out->loggers) {
                if (other.name == config.name) {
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

std::string SimUsage() {
    std::string text =
        "Usage: kplogger-sim [OPTIONS] [LOGGER-SPEC...]\n"
        "\n"
        "Serves simulated KP/KN-63 loggers to HxLinkKit on the POSIX stand-in for the USB\n"
        "driver: each logger is a SOCK_SEQPACKET socket in the class directory of its driver\n"
        "flavour under the device root, with its two pipe sockets beside it. Runs until\n"
        "SIGINT or SIGTERM, then removes its sockets and prints a summary per logger.\n"
        "\n"
        "Options:\n"
        "  --root DIR         device root (default: $HXLINKKIT_DEVICE_ROOT, else /run/hxlinkkit)\n"
        "  --logger SPEC      a logger to serve (a bare SPEC argument does the same); several\n"
        "                     may be given; none: one logger with the defaults\n"
        "  --save [NAME=]FILE write the image logger NAME (default: the first) received to FILE,\n"
        "                     whenever its last block arrives and again at exit\n"
        "  -q, --quiet        print only the ready line, errors, saves and the summary\n"
        "  -v, --verbose      also print every message both ways (first 16 bytes in hex)\n"
        "  -h, --help         this text\n"
        "\n"
        "Output (standard output, one line each, flushed):\n"
        "  [NAME] serving flavour F model M at PATH[ (SPEC)]  per logger, at start\n"
        "  ready                                once every socket exists\n"
        "  [NAME] <event>                       what the logger received (probe, block N at\n"
        "                                       0xADDR sum ok|BAD (last), restart, control\n"
        "                                       0xCODE, ...) and what happened to its sockets\n"
        "  [NAME] image saved to FILE (N bytes)\n"
        "  summary NAME: probes=P transfers=T blocks=B checksum-errors=E image-bytes=N\n"
        "          restart=yes|no complete=yes|no     (one line) per logger, at exit\n"
        "  complete=yes: the latest transfer reached its last block, every checksum held and a\n"
        "  restart followed.\n"
        "\n"
        "Exit status: 0 ended by a signal, 1 could not serve, 2 bad command line.\n"
        "\n"
        "LOGGER-SPEC:\n";
    text += hxsim::LoggerSpecHelp();
    return text;
}

}  // namespace hxsim::posix
