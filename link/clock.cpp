#include "link/clock.h"

#include <atomic>
#include <chrono>

#include "link/os/pause.h"

namespace hx {

void PauseFor(PauseTimer& timer, uint32_t ms) {
    if (ms == 0) return;
    // Widened before multiplying: in 32 bits the product would wrap from 4295 ms on.
    const int64_t deadline = timer.NowNs() + int64_t{ms} * 1'000'000;
    // The deadline decides, not the timer: it may wake early (a coarse tick, a signal) or late.
    for (int64_t now = timer.NowNs(); now < deadline; now = timer.NowNs()) {
        timer.WaitNs(deadline - now);
    }
}

void SystemClock::SleepMs(uint32_t ms) {
    PlatformPause(ms);
}

int64_t SystemClock::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t SystemClock::WallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& CurrentClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

void SetClock(Clock* clock) {
    g_clock.store(clock, std::memory_order_release);
}

}  // namespace hx
