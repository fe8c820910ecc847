// One bounded transfer on an overlapped pipe: start it, wait at most timeoutMs, cancel on time-out.
#pragma once

#include <cstdint>

#include "link/os/backend.h"

namespace hxlink {

// Transfers on the read pipe (isRead) or the write pipe of slot index. True with *bytesDone on
// completion; a transfer cancelled after its time-out counts as a success with 0 bytes.
bool OverlappedIo(int32_t index, bool isRead, void* buffer, uint32_t length, uint32_t* bytesDone,
                  uint32_t timeoutMs);

// The same on a given pipe handle.
bool OverlappedIoOnPipe(OsHandle pipe, bool isRead, void* buffer, uint32_t length,
                        uint32_t* bytesDone, uint32_t timeoutMs);

}  // namespace hxlink
