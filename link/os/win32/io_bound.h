// Bounds a synchronous call of the calling thread. A first-flavour pipe and the device handle are
// synchronous: a logger that never completes a transfer would keep the thread waiting for ever.
// While a bound is armed, a thread-pool timer cancels the thread's synchronous I/O
// (CancelSynchronousIo) once the limit has passed, so the call fails instead. How the device is
// opened does not change.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "link/os/backend.h"

namespace hxlink::win32 {

constexpr DWORD kSyncIoLimitMs = kSyncCallLimitMs;
// After the first cancel, it is repeated this often until the bound ends: a cancel that came
// before the thread had started its wait would find nothing to cancel.
constexpr DWORD kSyncIoRepeatMs = 100;

class SyncIoBound {
  public:
    // Arms the bound for the calling thread. Without the resources for it (no thread handle,
    // no timer) the call runs unbounded.
    explicit SyncIoBound(DWORD limitMs = kSyncIoLimitMs);
    ~SyncIoBound();
    SyncIoBound(const SyncIoBound&) = delete;
    SyncIoBound& operator=(const SyncIoBound&) = delete;

    // Disarms the bound; once it returns no cancel can come from it any more. True when the
    // limit passed and the thread's I/O was cancelled. May be called more than once.
    bool End();

  private:
    static void CALLBACK OnTimer(PTP_CALLBACK_INSTANCE instance, void* context, PTP_TIMER timer);

    HANDLE thread_ = nullptr;
    PTP_TIMER timer_ = nullptr;
    volatile LONG cancelled_ = 0;
};

}  // namespace hxlink::win32
