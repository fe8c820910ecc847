// Any text as a logger spec: the parser never crashes, and what it accepts formats to a spec that
// parses back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logger_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view spec(reinterpret_cast<const char*>(data), size);
    hxsim::LoggerConfig config;
    std::string error;
    if (!hxsim::ParseLoggerSpec(spec, &config, &error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    const std::string formatted = hxsim::FormatLoggerSpec(config);
    hxsim::LoggerConfig again;
    if (!hxsim::ParseLoggerSpec(formatted, &again, &error)) __builtin_trap();
    if (hxsim::FormatLoggerSpec(again) != formatted) __builtin_trap();
    return 0;
}
