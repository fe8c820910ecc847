#include "stale_input.h"

#include "overlapped_io.h"
#include "transfer_limits.h"

namespace hxlink {

int DropStaleInput(OsHandle readPipe) {
    int dropped = 0;
    while (dropped < kMaxStaleFrames) {
        unsigned char frame[kFrameSize];
        uint32_t got = 0;
        // A wait of 0: a read that does not complete at once is cancelled and counts as 0 bytes.
        if (!OverlappedIoOnPipe(readPipe, true, frame, kFrameSize, &got, 0) || got == 0) break;
        ++dropped;
    }
    return dropped;
}

}  // namespace hxlink
