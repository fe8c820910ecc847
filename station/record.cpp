#include "station/record.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace station {
namespace {

// Compact, UTF-8 as it is, and bytes that are not UTF-8 as U+FFFD: a record never fails to write.
std::string Dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string Iso8601(int64_t seconds) {
    namespace chrono = std::chrono;
    const chrono::sys_seconds at{chrono::seconds{seconds}};
    const chrono::sys_days day = chrono::floor<chrono::days>(at);
    const chrono::year_month_day date{day};
    const chrono::hh_mm_ss time{at - day};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string JsonString(const std::string& text) {
    return Dump(text);
}

std::string ToJsonLine(const LoggerRecord& r) {
    nlohmann::ordered_json line;
    line["start"] = Iso8601(r.startSeconds);
    line["end"] = Iso8601(r.endSeconds);
    line["port"] = r.port;
    line["device"] = r.device;
    line["flavour"] = r.flavour;
    line["model"] = r.model;
    line["code"] = r.code;
    line["key"] = r.key;
    line["message"] = r.message;
    line["blocks"] = r.blocks;
    line["total"] = r.total;
    line["ms"] = r.ms;
    line["sha256"] = r.sha256;
    line["version"] = r.version;
    line["trace"] = r.trace ? nlohmann::ordered_json(*r.trace) : nlohmann::ordered_json(nullptr);
    return Dump(line);
}

}  // namespace station
