// The timer-resolution calls of the writing hold on Windows, replaceable so that tests can pair
// them on every path without changing the machine's timer.
#pragma once

#include <windows.h>

namespace hx::win32 {

// timeBeginPeriod / timeEndPeriod.
using TimerPeriodCall = UINT(WINAPI*)(UINT);
// nullptr: the real calls again. Not for use while a hold is taken.
void SetTimerPeriodCalls(TimerPeriodCall begin, TimerPeriodCall end);

}  // namespace hx::win32
