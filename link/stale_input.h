// Input that waits on a read pipe before an exchange has begun cannot answer it: a logger that
// answered after the host had given up leaves its late answer there (a driver keeps it across
// opens), and the next exchange would read it as its own.
#pragma once

#include <cstdint>

#include "link/os/backend.h"

namespace hxlink {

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
