/*
 * Turns the command line into an Options and holds the usage text. ParseOptions walks the
 * arguments once, filling a local Options, then has Coherent check the combination, and copies the
 * result to the caller only when all of that passed. Failures are reported through the error
 * string and a return of -1; nothing is printed here. The checks read an empty string or a zero
 * count as "not given", which holds because the parser refuses empty values and counts below 1.
 */
#include "tracescope/options.h"

namespace tracescope {

namespace {

bool ParseCount(const std::string& text, int64_t& out) {
    // Eighteen digits at most: 999999999999999999 still fits an int64_t, so the loop below cannot
    // overflow. Leading zeros count towards the 18, and "007" gives 7.
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Zero is refused because a count of 0 in Options means no limit. out is left alone on each
    // failure.
    if (value <= 0) return false;
    out = value;
    return true;
}

// Sets the message and returns false, so that a check can fail in a single return statement.
bool Fail(std::string& error, std::string words) {
    error = std::move(words);
    return false;
}

// Options that do not go together.
bool Coherent(const Options& o, std::string& error) {
    // With --bundle the checks end inside this block, so those further down see only command lines
    // without it.
    if (!o.bundlePath.empty()) {
        if (o.kitDir.empty()) return Fail(error, "--bundle needs --kit DIR");
        if (o.files.size() != 1) return Fail(error, "--bundle takes one recording");
        if (!o.rawPath.empty() || o.count != 0 || !o.reportPath.empty()) {
            return Fail(error, "--bundle goes with --kit and a recording only");
        }
        return true;
    }
    if (!o.kitDir.empty()) return Fail(error, "--kit goes with --bundle");
    if (!o.files.empty() && (!o.rawPath.empty() || o.count != 0)) {
        return Fail(error, "--raw and --count are for the mailslot, not for files");
    }
    return true;
}

}  // namespace

int ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error,
                 bool slashHelp) {
    // Filled in place of out, so a failed parse leaves the caller's Options as they were.
    Options parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h" || (slashHelp && arg == "/?")) {
            parsed.help = true;
        } else if (arg == "--version") {
            parsed.version = true;
        } else if (arg == "--utc") {
            parsed.utc = true;
        } else if (arg == "--plain") {
            parsed.plain = true;
        } else if (arg == "--raw" || arg == "--count" || arg == "--report" || arg == "--bundle" ||
                   arg == "--kit") {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return -1;
            }
            // The next argument is the value whatever it looks like: "--raw --utc" records to a
            // file named "--utc". The increment keeps the loop from reading it again as an option.
            // A repeated option overwrites the earlier value.
            const std::string& value = args[++i];
            if (arg == "--count") {
                if (!ParseCount(value, parsed.count)) {
                    error = "--count needs a positive whole number, not '" + value + "'";
                    return -1;
                }
                continue;
            }
            if (value.empty()) {
                error = arg + " needs a file name";
                return -1;
            }
            std::string& target = arg == "--raw"      ? parsed.rawPath
                                  : arg == "--report" ? parsed.reportPath
                                  : arg == "--bundle" ? parsed.bundlePath
                                                      : parsed.kitDir;
            target = value;
        } else if (arg == "--") {
            // Everything after "--" is a file name, even with a leading dash: "-- -a.raw" adds
            // "-a.raw".
            parsed.files.insert(parsed.files.end(), args.begin() + static_cast<long>(i) + 1,
                                args.end());
            // The rest has been taken, so the loop must not go over it again.
            break;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown argument '" + arg + "'";
            return -1;
        } else {
            parsed.files.push_back(arg);
        }
    }
    // Help and version skip the combination check, but an unknown argument or a bad value anywhere
    // before "--" has already failed the parse.
    if (!parsed.help && !parsed.version && !Coherent(parsed, error)) return -1;
    out = parsed;
    return 0;
}

std::string UsageText() {
    return "Usage: TraceScope [--plain] [--utc] [--raw FILE] [--count N] [--report FILE.html]\n"
           "       TraceScope [--plain] [--utc] [--report FILE.html] TRACE|BUNDLE...\n"
           "       TraceScope --bundle BUNDLE --kit DIR RECORDING\n"
           "       TraceScope --help | -h | --version\n"
           "Without files it owns the trace mailslot \\\\.\\mailslot\\TraceScope and shows every\n"
           "record the updater sends; once it is listening it prints \"ready <mailslot path>\".\n"
           "With files it shows saved traces (--raw recordings, station trace files, support\n"
           "bundles) the same way, each followed by its summary.\n"
           "Each exchange is one line, its frame decoded, with the time in ms from the first\n"
           "record and the record's own time; each update ends with a summary.\n"
           "  --plain         one line per record instead: \"YYYY-MM-DD HH:MM:SS SOURCE MESSAGE\"\n"
           "  --utc           show times in UTC (default: local time)\n"
           "  --raw FILE      also append each 296-byte record, as received, to FILE (every\n"
           "                  record, whatever the screen does), the arrival times to FILE.times\n"
           "  --count N       exit after N records\n"
           "  --report FILE   also write the summary and a timeline as one HTML page\n"
           "  --bundle B      make the support bundle B from a --raw RECORDING and the kit DIR\n"
           "Ctrl+C (or SIGTERM) ends it; it gives the mailslot up on the way out.\n";
}

}  // namespace tracescope
