// The one clock of the link library and the engine: every pause and every clock read goes here,
// so tests can run on virtual time.
#pragma once

#include <cstdint>
#include <mutex>

namespace hx {

class Clock {
  public:
    virtual ~Clock() = default;
    // Pause the calling thread.
    virtual void SleepMs(uint32_t ms) = 0;
    // Calendar time in whole seconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t NowSeconds() = 0;
    // Milliseconds on the same time line as NowSeconds (NowSeconds == NowMs / 1000).
    virtual int64_t NowMs() = 0;
};

// The real clock: std::chrono's system clock and sleep.
class SystemClock final : public Clock {
  public:
    void SleepMs(uint32_t ms) override;
    int64_t NowSeconds() override;
    int64_t NowMs() override;
};

// Virtual time: nothing waits for real, sleeps just move the clock. Thread-safe.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(int64_t startMs = 1'700'000'000'000) : nowMs_(startMs) {}
    void SleepMs(uint32_t ms) override { Advance(ms); }
    int64_t NowSeconds() override { return NowMs() / 1000; }
    int64_t NowMs() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return nowMs_;
    }
    void Advance(int64_t ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        nowMs_ += ms;
    }
    // Moves the clock to t if t lies ahead; never backwards.
    void AdvanceTo(int64_t t) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (t > nowMs_) nowMs_ = t;
    }

  private:
    std::mutex mutex_;
    int64_t nowMs_;
};

// The clock in use; the system clock unless a test installed another.
Clock& CurrentClock();
// Installs a clock (nullptr: back to the system clock). Not for use while calls run.
void SetClock(Clock* clock);

}  // namespace hx
