// The parser of trace recordings (kplogger-sim --replay): any bytes give a recording or a reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/model/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hxsim::Recording recording;
    std::string error;
    if (hxsim::ParseRecording(data, size, &recording, &error)) {
        if (recording.exchanges.empty()) __builtin_trap();
        for (const auto& ex : recording.exchanges)
            if (ex.command.size() != 64) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
