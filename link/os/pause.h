// The pause routine and the platform's timer under it: the real clock's pauses end against a
// deadline on the monotonic clock, whatever the platform's timer does.
#pragma once

#include <cstdint>

namespace hx {

// A platform's timer as the pause routine uses it: monotonic time in nanoseconds and one wait of
// the calling thread on the platform's timer, which may end early or late by any amount.
class PauseTimer {
  public:
    virtual ~PauseTimer() = default;
    virtual int64_t NowNs() = 0;
    // Waits about ns (> 0).
    virtual void WaitNs(int64_t ns) = 0;
};

// Pauses ms of the timer's monotonic time, never less: a wait that ended early is followed by
// one for what is left, so the pause ends at the first wake-up at or after its deadline. A pause
// of 0 ms does not wait.
void PauseFor(PauseTimer& timer, uint32_t ms);

// The platform's pause (clock_<platform>.cpp beside this header): PauseFor on its finest timer.
void PlatformPause(uint32_t ms);

}  // namespace hx
