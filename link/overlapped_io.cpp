#include "link/overlapped_io.h"

#include "link/link_state.h"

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
    // Any other error means the transfer was never queued, so there is nothing to wait for.
    if (!ok && os.GetLastError() == kErrorIoPending) {
        const uint32_t wait = os.WaitForMultipleObjects(1, &ov.event, true, timeoutMs);
        if (wait == kWaitTimeout || wait == kWaitFailed) os.CancelIo(pipe);
        // Waits until the transfer or its cancellation has finished: the buffer stays in use
        // until then.
        ok = os.GetOverlappedResult(pipe, &ov, bytesDone, true);
        // A transfer that finished just before the cancel took hold has ok true and keeps its real
        // count.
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

}  // namespace hxlink
