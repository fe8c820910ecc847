// Time limits and sizes of the pipe transfers.
#pragma once

#include <cstdint>

namespace hxlink {

constexpr uint32_t kFrameSize = 64;      // every read asks for one 64-byte frame
constexpr uint32_t kWriteWaitMs = 5000;  // second flavour: wait for one write
constexpr uint32_t kReadWaitMs = 1000;   // second flavour: wait for one read
constexpr uint32_t kPollPauseMs = 1000;  // pause between two reads of one receive

}  // namespace hxlink
