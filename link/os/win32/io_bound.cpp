#include "link/os/win32/io_bound.h"

namespace hxlink::win32 {

SyncIoBound::SyncIoBound(DWORD limitMs) {
    // A real handle of this thread: the timer's callback runs on another one.
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread_,
                         THREAD_TERMINATE, FALSE, 0)) {
        thread_ = nullptr;
        return;
    }
    timer_ = CreateThreadpoolTimer(&SyncIoBound::OnTimer, this, nullptr);
    if (!timer_) return;
    // Relative due time in 100 ns units.
    ULARGE_INTEGER due;
    due.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(limitMs) * 10000);
    FILETIME dueTime;
    dueTime.dwLowDateTime = due.LowPart;
    dueTime.dwHighDateTime = due.HighPart;
    SetThreadpoolTimer(timer_, &dueTime, kSyncIoRepeatMs, 0);
}

SyncIoBound::~SyncIoBound() {
    End();
}

bool SyncIoBound::End() {
    if (timer_) {
        // Stop the timer, drop ticks not yet started and wait for one that runs.
        SetThreadpoolTimer(timer_, nullptr, 0, 0);
        WaitForThreadpoolTimerCallbacks(timer_, TRUE);
        CloseThreadpoolTimer(timer_);
        timer_ = nullptr;
    }
    if (thread_) {
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    return cancelled_ != 0;
}

void CALLBACK SyncIoBound::OnTimer(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER) {
    auto* self = static_cast<SyncIoBound*>(context);
    if (CancelSynchronousIo(self->thread_)) InterlockedExchange(&self->cancelled_, 1);
}

}  // namespace hxlink::win32
