// Pauses on POSIX: the monotonic clock and a relative sleep on it. A signal may end a sleep
// early; the deadline loop sleeps again for what is left.
#include "link/os/pause.h"

#include <time.h>

#include <cstdint>

namespace hx {
namespace {

class PosixPauseTimer final : public PauseTimer {
  public:
    int64_t NowNs() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
    }
    void WaitNs(int64_t ns) override {
        const timespec ts{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                          .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    }
};

}  // namespace

void PlatformPause(uint32_t ms) {
    PosixPauseTimer timer;
    PauseFor(timer, ms);
}

}  // namespace hx
