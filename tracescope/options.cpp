#include "tracescope/options.h"

namespace tracescope {

namespace {

bool ParseCount(const std::string& text, int64_t& out) {
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0) return false;
    out = value;
    return true;
}

}  // namespace

int ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
    Options parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
        } else if (arg == "--version") {
            parsed.version = true;
        } else if (arg == "--utc") {
            parsed.utc = true;
        } else if (arg == "--raw" || arg == "--count") {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return -1;
            }
            const std::string& value = args[++i];
            if (arg == "--raw") {
                if (value.empty()) {
                    error = "--raw needs a file name";
                    return -1;
                }
                parsed.rawPath = value;
            } else if (!ParseCount(value, parsed.count)) {
                error = "--count needs a positive whole number, not '" + value + "'";
                return -1;
            }
        } else {
            error = "unknown argument '" + arg + "'";
            return -1;
        }
    }
    out = parsed;
    return 0;
}

std::string UsageText() {
    return "Usage: TraceScope [--raw FILE] [--count N] [--utc] | --help | --version\n"
           "Owns the trace mailslot \\\\.\\mailslot\\TraceScope and prints every record the\n"
           "updater sends, one line each: \"YYYY-MM-DD HH:MM:SS SOURCE MESSAGE\".\n"
           "Once it is listening it prints \"ready <mailslot path>\" as its first line.\n"
           "  --raw FILE  also append each 296-byte record, as received, to FILE\n"
           "  --count N   exit after N records\n"
           "  --utc       show times in UTC (default: local time)\n"
           "Ctrl+C (or SIGTERM) ends it; it gives the mailslot up on the way out.\n";
}

}  // namespace tracescope
