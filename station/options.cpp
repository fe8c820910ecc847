#include "station/options.h"

#include <charconv>

#include "station/ports.h"

namespace station {
namespace {

// The most loggers one process can hold open: the link library's connection table.
constexpr int kMaxJobs = static_cast<int>(kRoundSlots);

bool TakeValue(const std::vector<std::string>& args, size_t* i, std::string* value,
               std::string* error) {
    const std::string& name = args[*i];
    // An empty value is refused like a missing one, since an empty string in Options means the
    // option was not given.
    if (*i + 1 >= args.size() || args[*i + 1].empty()) {
        *error = name + " needs a value";
        return false;
    }
    *value = args[++*i];
    return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error,
                  bool slashHelp) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (a == "--yes") {
            o.yes = true;
        } else if (a == "--auto") {
            o.autoRounds = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--help" || a == "-h" || (slashHelp && a == "/?")) {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--kit" || a == "--results" || a == "--traces" || a == "--jobs") {
            if (!TakeValue(args, &i, &value, error)) return false;
            if (a == "--kit") {
                o.kitDir = value;
            } else if (a == "--results") {
                o.resultsFile = value;
            } else if (a == "--traces") {
                o.tracesDir = value;
            } else {
                int n = 0;
                const auto [end, ec] =
                    std::from_chars(value.data(), value.data() + value.size(), n);
                if (ec != std::errc() || end != value.data() + value.size() || n < 1 ||
                    n > kMaxJobs) {
                    *error = "--jobs needs a number from 1 to " + std::to_string(kMaxJobs);
                    return false;
                }
                o.jobs = n;
            }
        } else {
            *error = "unknown argument: " + a;
            return false;
        }
    }
    *out = o;
    return true;
}

}  // namespace station
