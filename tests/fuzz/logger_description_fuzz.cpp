// Any text as a logger description: the parser never crashes, and what it accepts formats to a
// description that parses back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/model/logger_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view description(reinterpret_cast<const char*>(data), size);
    hxsim::LoggerConfig config;
    std::string error;
    if (!hxsim::ParseLoggerDescription(description, &config, &error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const std::string formatted = hxsim::FormatLoggerDescription(config);
    hxsim::LoggerConfig again;
    if (!hxsim::ParseLoggerDescription(formatted, &again, &error)) __builtin_trap();
    if (hxsim::FormatLoggerDescription(again) != formatted) __builtin_trap();
    return 0;
}
