#include "link/stale_input.h"

#include "link/overlapped_io.h"
#include "link/transfer_limits.h"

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

int DropStaleInputSync(OsHandle readPipe) {
    OsBackend& os = Backend();
    int dropped = 0;
    while (dropped < kMaxStaleFrames) {
        uint32_t waiting = 0;
        if (!os.PeekNamedPipe(readPipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
            break;
        // Something is there, so this read returns at once. Its outcome does not matter: a
        // message longer than a frame fails the read on a Windows pipe and leaves its rest, which
        // the next round drops; a pipe that broke fails the next look.
        unsigned char frame[kFrameSize];
        uint32_t got = 0;
        os.ReadFile(readPipe, frame, kFrameSize, &got, nullptr);
        ++dropped;
    }
    return dropped;
}

}  // namespace hxlink
