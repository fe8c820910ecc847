// The writing hold on Windows: the system may not sleep (SetThreadExecutionState, a request of
// the calling thread that lasts until that thread changes or ends it), and where the system
// grants no high-resolution timer, the timer resolution is raised to 1 ms for the span, so that
// the pauses' plain waitable timer wakes within a millisecond instead of a 15.625 ms tick.
#include "engine/win32/writing_hold.h"

#include <mmsystem.h>

#include <atomic>

#include "engine/system.h"
#include "platform/win32/waitable_timer.h"

namespace hx {
namespace win32 {
namespace {

std::atomic<TimerPeriodCall> g_begin{nullptr};
std::atomic<TimerPeriodCall> g_end{nullptr};
// Whether this hold raised the resolution, and so owes its restore.
std::atomic<bool> g_periodRaised{false};

constexpr UINT kPeriodMs = 1;

TimerPeriodCall Call(const std::atomic<TimerPeriodCall>& replaced, TimerPeriodCall real) {
    const TimerPeriodCall call = replaced.load();
    return call != nullptr ? call : real;
}

}  // namespace

void SetTimerPeriodCalls(TimerPeriodCall begin, TimerPeriodCall end) {
    g_begin.store(begin);
    g_end.store(end);
}

}  // namespace win32

void PlatformHoldForWriting(bool on) {
    using namespace win32;
    if (on) {
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        if (!HighResolutionTimers() && !g_periodRaised.load() &&
            Call(g_begin, &timeBeginPeriod)(kPeriodMs) == TIMERR_NOERROR) {
            g_periodRaised.store(true);
        }
        return;
    }
    if (g_periodRaised.exchange(false)) Call(g_end, &timeEndPeriod)(kPeriodMs);
    SetThreadExecutionState(ES_CONTINUOUS);
}

}  // namespace hx
