// The pipe transfers under the pipe exports: their limits, one bounded overlapped transfer, and
// dropping what a read pipe held before an exchange began.
#pragma once

#include <cstdint>

#include "link/os/backend.h"

namespace hxlink {

constexpr uint32_t kFrameSize = 64;      // every read asks for one 64-byte frame
constexpr uint32_t kWriteWaitMs = 5000;  // overlapped pipes: wait for one write
constexpr uint32_t kReadWaitMs = 1000;   // overlapped pipes: wait for one read
constexpr uint32_t kPollPauseMs = 1000;  // pause between two reads of one receive

// Transfers on the read pipe (isRead) or the write pipe of slot index: starts the transfer,
// waits at most timeoutMs, cancels on time-out. True with *bytesDone on completion; a transfer
// cancelled after its time-out counts as a success with 0 bytes.
bool OverlappedIo(int32_t index, bool isRead, void* buffer, uint32_t length, uint32_t* bytesDone,
                  uint32_t timeoutMs);

// The same on a given pipe handle.
bool OverlappedIoOnPipe(OsHandle pipe, bool isRead, void* buffer, uint32_t length,
                        uint32_t* bytesDone, uint32_t timeoutMs);

// Input that waits on a read pipe before an exchange has begun cannot answer it: a logger that
// answered after the host had given up leaves its late answer there (a driver keeps it across
// opens), and the next exchange would read it as its own.

// Most frames dropped at once; a logger cannot have queued more answers than that.
constexpr int kMaxStaleFrames = 32;

// Reads and drops what the overlapped read pipe holds now, without waiting for more. The number
// of frames dropped.
int DropStaleInput(OsHandle readPipe);

// The same for a synchronous read pipe: a read there would wait when nothing has come, so only
// what the platform says is waiting is read. Where it cannot say (a handle that is no pipe),
// nothing is dropped.
int DropStaleInputSync(OsHandle readPipe);

}  // namespace hxlink
