// The one clock of the link library and the engine: every pause and every clock read goes here,
// so tests can run on virtual time.
//
// Two time lines: a monotonic one for every deadline, pause and stopwatch, and the calendar
// (wall) clock for time stamps only. A time sync may step the wall clock by any amount in either
// direction; a wait counted on it would be cut short or stretched.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace hx {

class Clock {
  public:
    virtual ~Clock() = default;
    // Pauses the calling thread for ms of monotonic time.
    virtual void SleepMs(uint32_t ms) = 0;
    // Milliseconds of the monotonic clock (arbitrary origin): deadlines and elapsed times.
    virtual int64_t NowMs() = 0;
    // Calendar time in whole seconds since 1970-01-01 00:00:00 UTC: time stamps only.
    virtual int64_t WallSeconds() = 0;
};

// The real clocks: the platform's pause, std::chrono's steady clock, and its system clock for
// stamps.
class SystemClock final : public Clock {
  public:
    void SleepMs(uint32_t ms) override;
    int64_t NowMs() override;
    int64_t WallSeconds() override;
};

// Virtual time: nothing waits for real, sleeps just move the clock. Both time lines start at
// startMs and move together, except where a test steps the wall clock. Thread-safe.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(int64_t startMs = 1'700'000'000'000) : nowMs_(startMs) {}
    void SleepMs(uint32_t ms) override { Advance(ms); }
    int64_t NowMs() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return nowMs_;
    }
    int64_t WallSeconds() override { return FloorDiv(WallMs(), 1000); }
    int64_t WallMs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return nowMs_ + wallOffsetMs_;
    }
    void Advance(int64_t ms) {
        std::lock_guard<std::mutex> lock(mutex_);
        MoveTo(nowMs_ + ms);
    }
    // Moves the clock to t if t lies ahead; never backwards.
    void AdvanceTo(int64_t t) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (t > nowMs_) MoveTo(t);
    }
    // Steps the wall clock alone by deltaMs, forwards or backwards, as a time sync does.
    void StepWall(int64_t deltaMs) {
        std::lock_guard<std::mutex> lock(mutex_);
        wallOffsetMs_ += deltaMs;
    }
    // The same once the monotonic time reaches atMs: a step in the middle of whatever wait
    // passes that moment.
    void StepWallAt(int64_t atMs, int64_t deltaMs) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (atMs <= nowMs_)
            wallOffsetMs_ += deltaMs;
        else
            steps_.emplace(atMs, deltaMs);
    }

  private:
    static int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0); }
    void MoveTo(int64_t t) {
        nowMs_ = t;
        while (!steps_.empty() && steps_.begin()->first <= t) {
            wallOffsetMs_ += steps_.begin()->second;
            steps_.erase(steps_.begin());
        }
    }

    std::mutex mutex_;
    int64_t nowMs_;
    int64_t wallOffsetMs_ = 0;
    std::multimap<int64_t, int64_t> steps_;  // wall steps still to come, by monotonic time
};

// The clock in use; the system clock unless a test installed another.
Clock& CurrentClock();
// Installs a clock (nullptr: back to the system clock). Not for use while calls run.
void SetClock(Clock* clock);

}  // namespace hx
