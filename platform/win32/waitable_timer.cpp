#include "platform/win32/waitable_timer.h"

#include <atomic>

namespace hx::win32 {
namespace {

std::atomic<CreateTimerCall> g_createTimer{nullptr};

}  // namespace

void SetCreateTimerCall(CreateTimerCall call) {
    g_createTimer.store(call);
}

HANDLE CreateTimer(DWORD flags) {
    const CreateTimerCall call = g_createTimer.load();
    return (call != nullptr ? call : &CreateWaitableTimerExW)(nullptr, nullptr, flags,
                                                              TIMER_ALL_ACCESS);
}

bool HighResolutionTimers() {
    HANDLE h = CreateTimer(kHighResolutionTimerFlag);
    if (h == nullptr) return false;
    CloseHandle(h);
    return true;
}

}  // namespace hx::win32
