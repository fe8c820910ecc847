// The pipe exports: write a buffer, poll for one response frame.
#include "link/transfer.h"

#include "link/HxLinkKit.h"
#include "link/clock.h"
#include "link/library_state.h"

namespace hxlink {

bool OverlappedIoOnPipe(OsHandle pipe, bool isRead, void* buffer, uint32_t length,
                        uint32_t* bytesDone, uint32_t timeoutMs) {
    OsBackend& os = Backend();
    Overlapped ov{};
    ov.event = os.CreateEventA();
    if (ov.event == kInvalidHandle || ov.event == 0) return false;

    *bytesDone = 0;
    bool ok = isRead ? os.ReadFile(pipe, buffer, length, bytesDone, &ov)
                     : os.WriteFile(pipe, buffer, length, bytesDone, &ov);
    if (!ok && os.GetLastError() == kErrorIoPending) {
        const uint32_t wait = os.WaitForMultipleObjects(1, &ov.event, true, timeoutMs);
        if (wait == kWaitTimeout || wait == kWaitFailed) os.CancelIo(pipe);
        // Waits until the transfer or its cancellation has finished: the buffer stays in use
        // until then.
        ok = os.GetOverlappedResult(pipe, &ov, bytesDone, true);
        if (!ok && wait == kWaitTimeout) {
            *bytesDone = 0;
            ok = true;
        }
    }
    os.CloseHandle(ov.event);
    return ok;
}

bool OverlappedIo(int32_t index, bool isRead, void* buffer, uint32_t length, uint32_t* bytesDone,
                  uint32_t timeoutMs) {
    const DeviceSlot& slot = SlotForIo(index);
    return OverlappedIoOnPipe(isRead ? slot.hReadPipe : slot.hWritePipe, isRead, buffer, length,
                              bytesDone, timeoutMs);
}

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

using namespace hxlink;

namespace {

// One 64-byte read on the slot's read pipe, in the form the driver mode wants.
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
    const bool overlapped = UsesOverlappedPipes(g_driverMode.load());
    // The first write after an open starts an exchange: whatever the read pipe holds by now was
    // sent before it and would be taken for its answer.
    bool* unwritten = UnwrittenSinceOpen(index);
    if (unwritten && *unwritten) {
        *unwritten = false;
        const OsHandle readPipe = SlotForIo(index).hReadPipe;
        if (overlapped) {
            DropStaleInput(readPipe);
        } else {
            DropStaleInputSync(readPipe);
        }
    }
    if (!overlapped) {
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
