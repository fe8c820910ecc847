// One logger's result record and its JSON line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace station {

struct LoggerRecord {
    int64_t startSeconds = 0;  // calendar time, seconds since 1970 UTC
    int64_t endSeconds = 0;
    std::string port;    // the port's label for the run ("P3")
    std::string device;  // device path (UTF-8 where it is)
    int flavour = 0;     // 1 or 2
    int model = 0;
    int code = 0;         // the engine's result, 0 success
    std::string key;      // stable English word for the result
    std::string message;  // the string table's text (UTF-8)
    int blocks = 0;       // blocks sent and acknowledged
    int total = 0;
    int64_t ms = 0;  // duration on the monotonic clock
    std::string sha256;
    std::string version;
    std::optional<std::string> trace;  // trace file name, or null
};

// "2026-12-18T10:55:55Z".
std::string Iso8601(int64_t seconds);
// A JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);
// One JSON object with the keys in their documented order, without a line end.
std::string ToJsonLine(const LoggerRecord& r);

}  // namespace station
