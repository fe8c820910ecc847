// The Win32 pause timer's one choice: a high-resolution waitable timer where the system grants
// one, a plain waitable timer (exact once the timer resolution is raised) where it does not.
#pragma once

#include <windows.h>

namespace hx::win32 {

// The flag that Windows 10 1803 and later grant; older systems refuse it (ERROR_INVALID_PARAMETER).
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// CreateWaitableTimerExW, replaceable so that tests can play a system that refuses the flag.
using CreateTimerCall = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
// nullptr: the real call again. Not for use while pauses run.
void SetCreateTimerCall(CreateTimerCall call);

// Whether the system grants high-resolution waitable timers; without them the timer resolution
// must be raised for pauses to keep their time.
bool HighResolutionTimers();

}  // namespace hx::win32
