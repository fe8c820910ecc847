// The names of a logger's two bulk pipes, formed from its device path after the driver flavour:
// formatted by the link core, served under the same names by the simulators.
#pragma once

#include <cstdint>
#include <string>

#include "link/common/interface_classes.h"

namespace hxlink {

constexpr uint8_t kInterfaceNo = 0;
constexpr uint8_t kWritePipeNo = 3;  // host to logger
constexpr uint8_t kReadPipeNo = 2;   // logger to host

// Device path, interface number, pipe number (first flavour); device path, pipe number (second).
constexpr const char* kPrimaryPipeFormat = "%s\\if%03upipe%03u";
constexpr const char* kAlternatePipeFormat = "%s\\PIPE%02X";

// What those formats append to the device path for the two pipes of interface 0.
constexpr const char* WritePipeSuffix(Flavour flavour) {
    return flavour == Flavour::Primary ? "\\if000pipe003" : "\\PIPE03";
}
constexpr const char* ReadPipeSuffix(Flavour flavour) {
    return flavour == Flavour::Primary ? "\\if000pipe002" : "\\PIPE02";
}

// Longest of those suffixes ("\if000pipe003").
constexpr uint32_t kMaxPipeSuffixLength = 13;
static_assert(std::char_traits<char>::length(WritePipeSuffix(Flavour::Primary)) ==
              kMaxPipeSuffixLength);

}  // namespace hxlink
