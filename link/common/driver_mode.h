// DriverMode: which of the two USB driver flavours serves the loggers, and what that decides:
// the device-interface class they are found through, the names of their two bulk pipes and
// whether those pipes are used synchronously or overlapped. The link core decides the mode; the
// simulators serve loggers under the same classes and names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/common/guid.h"

namespace hxlink {

// The values are those of the process-wide DriverMode and of the simulators' flavour=1|2.
enum class DriverMode : int32_t {
    Undecided = 0,  // no logger found yet
    // The first flavour: pipes "\if000pipe003" and "\if000pipe002", opened and used
    // synchronously; found through the primary interface class.
    SynchronousPipes = 1,
    // The second flavour: pipes "\PIPE03" and "\PIPE02", opened with FILE_FLAG_OVERLAPPED and
    // used with bounded waits; found through the alternate interface class.
    OverlappedPipes = 2,
};

// The mode a flavour number names (1 or 2); any other number is undecided.
constexpr DriverMode DriverModeFromNumber(int32_t number) {
    return number == 1   ? DriverMode::SynchronousPipes
           : number == 2 ? DriverMode::OverlappedPipes
                         : DriverMode::Undecided;
}

// Whether pipes are opened, named and used the overlapped way. While undecided they are too:
// every transfer then takes the overlapped form on handles that are not open, and fails.
constexpr bool UsesOverlappedPipes(DriverMode mode) {
    return mode != DriverMode::SynchronousPipes;
}

constexpr Guid kPrimaryInterfaceGuid = {
    0x483828F9, 0x87D8, 0x4176, {0x86, 0xA1, 0x89, 0x7A, 0x4A, 0x53, 0x21, 0x05}};
constexpr Guid kAlternateInterfaceGuid = {
    0x89E44822, 0xD3AD, 0x4713, {0xBF, 0xFB, 0x18, 0xF7, 0x0E, 0xCF, 0x29, 0x24}};

// The class a mode's loggers are found through; the primary one while undecided.
constexpr const Guid& InterfaceGuid(DriverMode mode) {
    return mode == DriverMode::OverlappedPipes ? kAlternateInterfaceGuid : kPrimaryInterfaceGuid;
}

constexpr uint8_t kInterfaceNo = 0;
constexpr uint8_t kWritePipeNo = 3;  // host to logger
constexpr uint8_t kReadPipeNo = 2;   // logger to host

// Longest text a pipe name adds to the device path ("\if000pipe003": three digits each).
constexpr uint32_t kMaxPipeSuffixLength = 13;

// What a pipe's name adds to its logger's device path: "\if%03upipe%03u" (interface, pipe) for
// synchronous pipes, "\PIPE%02X" (pipe; no interface number) for overlapped ones.
inline std::string PipeSuffix(DriverMode mode, uint8_t pipeNo, uint8_t interfaceNo = kInterfaceNo) {
    char suffix[kMaxPipeSuffixLength + 1];
    if (UsesOverlappedPipes(mode)) {
        std::snprintf(suffix, sizeof suffix, "\\PIPE%02X", static_cast<unsigned>(pipeNo));
    } else {
        std::snprintf(suffix, sizeof suffix, "\\if%03upipe%03u", static_cast<unsigned>(interfaceNo),
                      static_cast<unsigned>(pipeNo));
    }
    return suffix;
}

// The pipe's full name into out (outSize chars, terminator included). False when it does not
// fit; out then holds an empty string.
inline bool FormatPipeName(DriverMode mode, uint8_t interfaceNo, uint8_t pipeNo,
                           const char* devicePath, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    const std::string suffix = PipeSuffix(mode, pipeNo, interfaceNo);
    const size_t pathLength = std::strlen(devicePath);
    if (pathLength + suffix.size() >= outSize) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, devicePath, pathLength);
    std::memcpy(out + pathLength, suffix.c_str(), suffix.size() + 1);
    return true;
}

}  // namespace hxlink
