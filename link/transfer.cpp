// The pipe exports: write a buffer, poll for one response frame.
#include "link/HxLinkKit.h"
#include "link/clock.h"
#include "link/link_state.h"
#include "link/overlapped_io.h"
#include "link/stale_input.h"
#include "link/transfer_limits.h"

using namespace hxlink;

namespace {

// One 64-byte read on the slot's read pipe, in the form the driver flavour wants.
bool ReadFrame(int32_t index, unsigned char* buffer, uint32_t* bytesRead) {
    if (!UsesOverlappedPipes(g_driverMode.load())) {
        return Backend().ReadFile(SlotForIo(index).hReadPipe, buffer, kFrameSize, bytesRead,
                                  nullptr);
    }
    return OverlappedIo(index, true, buffer, kFrameSize, bytesRead, kReadWaitMs);
}

bool AnyNonZero(const unsigned char* buffer) {
    for (uint32_t i = 0; i < kFrameSize; ++i) {
        if (buffer[i] != 0) return true;
    }
    return false;
}

}  // namespace

extern "C" HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_SndData(int32_t index,
                                                                  const unsigned char* data,
                                                                  int32_t length) {
    if (length < 0 || (!data && length > 0)) return -1;
    const auto size = static_cast<uint32_t>(length);
    uint32_t written = 0;
    SlotGuard guard(index);
    // The first write after an open starts an exchange: whatever the read pipe holds by now was
    // sent before it and would be taken for its answer.
    bool* unwritten = UnwrittenSinceOpen(index);
    if (unwritten && *unwritten) {
        *unwritten = false;
        const OsHandle readPipe = SlotForIo(index).hReadPipe;
        if (!UsesOverlappedPipes(g_driverMode.load())) {
            DropStaleInputSync(readPipe);
        } else {
            DropStaleInput(readPipe);
        }
    }
    if (!UsesOverlappedPipes(g_driverMode.load())) {
        // The driver completes the write; a short count is its business.
        return Backend().WriteFile(SlotForIo(index).hWritePipe, data, size, &written, nullptr) ? 0
                                                                                               : -1;
    }
    // The pipe API takes a writable buffer for both directions; a write only reads from it.
    auto* bytes = const_cast<unsigned char*>(data);
    if (!OverlappedIo(index, false, bytes, size, &written, kWriteWaitMs)) return -1;
    return written == size ? 0 : -1;
}

extern "C" HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_RcvData(int32_t index,
                                                                  unsigned char* buffer,
                                                                  int32_t timeoutSec,
                                                                  uint32_t* bytesRead,
                                                                  int32_t acceptEmpty) {
    // Whole seconds of the monotonic clock: a step of the calendar clock neither cuts the wait
    // short nor stretches it.
    hx::Clock& clock = hx::CurrentClock();
    const int64_t deadline = clock.NowMs() / 1000 + timeoutSec;
    if (!buffer) return -4;  // nothing can arrive without somewhere to put it
    uint32_t localCount = 0;
    uint32_t* count = bytesRead ? bytesRead : &localCount;
    SlotGuard guard(index);
    for (;;) {
        *count = 0;
        if (ReadFrame(index, buffer, count)) {
            if (*count != 0 && *count != kFrameSize) return -5;
            if (acceptEmpty != 0) return 0;
            // The content decides: the caller cleared the buffer, so a zero frame is nothing yet.
            if (AnyNonZero(buffer)) return 0;
        }
        if (clock.NowMs() / 1000 > deadline) return -4;
        clock.SleepMs(kPollPauseMs);
    }
}
