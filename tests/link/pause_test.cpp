// The pause routine: never shorter than asked, and at most one wake-up late, whatever the
// platform's timer does; then the platform's own pause in real time.
#include "link/os/pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "link/clock.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kTick = 15'625'000;  // the Windows default timer tick, in ns

// How a fake timer's wait ends, given when it starts and how long it was asked to last.
enum class Wake {
    Exact,         // at the due time
    OnTick,        // at the first tick at or after the due time (Sleep at the default tick)
    LateByTick,    // one whole tick after the due time
    TickEarly,     // at the last tick before the due time, when that lies ahead of now
    HalfWay,       // after half the time asked (a signal, a coarse timer rounding down)
    SpuriousOnce,  // the first wait returns at once, the others are exact
};

class FakeTimer final : public hx::PauseTimer {
  public:
    FakeTimer(Wake wake, int64_t startNs) : wake_(wake), now_(startNs) {}
    int64_t NowNs() override { return now_; }
    void WaitNs(int64_t ns) override {
        EXPECT_GT(ns, 0);
        starts.push_back(now_);
        const int64_t due = now_ + ns;
        switch (wake_) {
            case Wake::Exact:
                now_ = due;
                break;
            case Wake::OnTick:
                now_ = (due + kTick - 1) / kTick * kTick;
                break;
            case Wake::LateByTick:
                now_ = due + kTick;
                break;
            case Wake::TickEarly: {
                const int64_t tick = (due - 1) / kTick * kTick;
                now_ = tick > now_ ? tick : due;
                break;
            }
            case Wake::HalfWay:
                now_ += std::max<int64_t>(ns / 2, 1);
                break;
            case Wake::SpuriousOnce:
                if (starts.size() > 1) now_ = due;
                break;
        }
        ends.push_back(now_);
    }
    std::vector<int64_t> starts, ends;

  private:
    Wake wake_;
    int64_t now_;
};

struct PauseCase {
    const char* name;
    Wake wake;
    int64_t latestNs;  // how late the pause may end: one wake-up of this timer
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class Pause : public ::testing::TestWithParam<PauseCase> {};

TEST_P(Pause, NeverShorterAndAtMostOneWakeUpLate) {
    const PauseCase& c = GetParam();
    // Start at a tick, just after one, and just before the next.
    for (int64_t phase : {int64_t{0}, 3 * kMs + 1, kTick - 1}) {
        for (uint32_t ms : {1u, 20u, 500u, 2000u}) {
            SCOPED_TRACE(testing::Message() << ms << " ms from phase " << phase);
            const int64_t start = 1000 * kTick + phase;
            const int64_t deadline = start + int64_t{ms} * kMs;
            FakeTimer timer(c.wake, start);
            hx::PauseFor(timer, ms);
            ASSERT_FALSE(timer.ends.empty());
            EXPECT_GE(timer.NowNs(), deadline);
            EXPECT_LE(timer.NowNs() - deadline, c.latestNs);
            // Every wait but the last ended before the deadline: no wait was begun after it.
            for (size_t i = 0; i + 1 < timer.ends.size(); ++i) EXPECT_LT(timer.ends[i], deadline);
            EXPECT_LT(timer.starts.back(), deadline);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Timers, Pause,
                         ::testing::Values(PauseCase{"Exact", Wake::Exact, 0},
                                           PauseCase{"OnTick", Wake::OnTick, kTick - 1},
                                           PauseCase{"LateByTick", Wake::LateByTick, kTick},
                                           PauseCase{"TickEarly", Wake::TickEarly, 0},
                                           PauseCase{"HalfWay", Wake::HalfWay, 0},
                                           PauseCase{"SpuriousOnce", Wake::SpuriousOnce, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PauseZero, DoesNotWait) {
    FakeTimer timer(Wake::LateByTick, 5 * kTick);
    hx::PauseFor(timer, 0);
    EXPECT_TRUE(timer.starts.empty());
    EXPECT_EQ(timer.NowNs(), 5 * kTick);
}

// The platform's real pause (under wine: the Win32 waitable timer). Only the lower bound is a
// rule; how late each pause ended is printed, never asserted.
TEST(PlatformPause, TwoHundredPausesOf20MsNoneShorter) {
    using Steady = std::chrono::steady_clock;
    std::vector<double> durationsMs;
    for (int i = 0; i < 200; ++i) {
        const auto before = Steady::now();
        hx::SystemClock().SleepMs(20);
        durationsMs.push_back(
            std::chrono::duration<double, std::milli>(Steady::now() - before).count());
    }
    std::sort(durationsMs.begin(), durationsMs.end());
    std::cout << "20 ms pauses: shortest " << durationsMs.front() << " ms, median "
              << durationsMs[100] << " ms, longest " << durationsMs.back() << " ms\n";
    EXPECT_GE(durationsMs.front(), 20.0);
}

}  // namespace
