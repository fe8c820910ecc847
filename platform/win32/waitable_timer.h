// Waitable timers on Windows: a high-resolution one where the system grants it, a plain one
// (exact once the timer resolution is raised) where it does not. The link's pauses wait on them;
// the engine's writing hold raises the resolution when they are plain.
#pragma once

#include <windows.h>

namespace hx::win32 {

// The flag that Windows 10 1803 and later grant; older systems refuse it (ERROR_INVALID_PARAMETER).
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// CreateWaitableTimerExW, replaceable so that tests can play a system that refuses the flag.
using CreateTimerCall = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
// nullptr: the real call again. Not for use while pauses run.
void SetCreateTimerCall(CreateTimerCall call);

// A waitable timer with all access and the given creation flags; nullptr when refused.
HANDLE CreateTimer(DWORD flags);

// Whether the system grants high-resolution waitable timers; without them the timer resolution
// must be raised for pauses to keep their time.
bool HighResolutionTimers();

}  // namespace hx::win32
