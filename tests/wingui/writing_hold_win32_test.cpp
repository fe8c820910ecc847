// The writing hold and the pauses under it against the real Windows calls: what
// SetThreadExecutionState reports while the PC is held awake and after, and, on a system that
// refuses high-resolution timers, the raised timer resolution, restored on every path.
#include <windows.h>
#undef LoadString
#undef MessageBox

#include <gtest/gtest.h>
#include <mmsystem.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "engine/system.h"
#include "engine/win32/writing_hold.h"
#include "link/clock.h"
#include "platform/win32/waitable_timer.h"

namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

TEST(WritingHoldWin32, KeepsThePcAwakeUntilReleased) {
    // Each probe sets the state it reports, so it changes nothing of what it looks at.
    hx::PlatformHoldForWriting(true);
    EXPECT_EQ(SetThreadExecutionState(kAwake), kAwake);
    hx::PlatformHoldForWriting(false);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
}

// A system of its own choosing: whether it grants the high-resolution flag, what
// timeBeginPeriod answers; and what the hold and the pauses asked of it.
struct FakeSystem {
    bool grantsHighResolution = true;
    UINT beginAnswer = TIMERR_NOERROR;
    std::atomic<int> flaggedTimers{0}, plainTimers{0};
    std::vector<UINT> begun, ended;
};
FakeSystem* g_fake = nullptr;

HANDLE WINAPI FakeCreateTimer(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                              DWORD access) {
    if (flags & hx::win32::kHighResolutionTimerFlag) {
        ++g_fake->flaggedTimers;
        if (!g_fake->grantsHighResolution) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    } else {
        ++g_fake->plainTimers;
    }
    return CreateWaitableTimerExW(attributes, name, flags, access);
}

// Recorded and passed on, so that the pauses under the hold see the raised resolution.
UINT WINAPI FakeBegin(UINT period) {
    g_fake->begun.push_back(period);
    if (g_fake->beginAnswer != TIMERR_NOERROR) return g_fake->beginAnswer;
    return timeBeginPeriod(period);
}
UINT WINAPI FakeEnd(UINT period) {
    g_fake->ended.push_back(period);
    return timeEndPeriod(period);
}

struct TimerCase {
    const char* name;
    bool grantsHighResolution;
    UINT beginAnswer;
    std::vector<UINT> begun;  // timeBeginPeriod calls of one hold
    std::vector<UINT> ended;  // timeEndPeriod calls once it is released
};

void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class TimerResolution : public ::testing::TestWithParam<TimerCase> {
  protected:
    void SetUp() override {
        fake_.grantsHighResolution = GetParam().grantsHighResolution;
        fake_.beginAnswer = GetParam().beginAnswer;
        g_fake = &fake_;
        hx::win32::SetCreateTimerCall(&FakeCreateTimer);
        hx::win32::SetTimerPeriodCalls(&FakeBegin, &FakeEnd);
    }
    void TearDown() override {
        hx::win32::SetTimerPeriodCalls(nullptr, nullptr);
        hx::win32::SetCreateTimerCall(nullptr);
        g_fake = nullptr;
    }
    FakeSystem fake_;
};

TEST_P(TimerResolution, RaisedOnlyWhereNeededAndRestoredOnRelease) {
    const TimerCase& c = GetParam();
    hx::PlatformHoldForWriting(true);
    EXPECT_EQ(fake_.begun, c.begun);
    EXPECT_TRUE(fake_.ended.empty());

    // The pauses take the best timer there is, and none ends early.
    fake_.flaggedTimers = 0;
    std::vector<double> durationsMs;
    LARGE_INTEGER frequency{}, before{}, after{};
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < 20; ++i) {
        QueryPerformanceCounter(&before);
        hx::SystemClock().SleepMs(20);
        QueryPerformanceCounter(&after);
        durationsMs.push_back(static_cast<double>(after.QuadPart - before.QuadPart) * 1000.0 /
                              static_cast<double>(frequency.QuadPart));
    }
    EXPECT_GE(*std::min_element(durationsMs.begin(), durationsMs.end()), 20.0);
    EXPECT_EQ(fake_.flaggedTimers, 20);
    EXPECT_EQ(fake_.plainTimers, c.grantsHighResolution ? 0 : 20);

    hx::PlatformHoldForWriting(false);
    EXPECT_EQ(fake_.ended, c.ended);
    // A second release owes nothing.
    hx::PlatformHoldForWriting(false);
    EXPECT_EQ(fake_.ended, c.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, TimerResolution,
    ::testing::Values(TimerCase{"HighResolutionGranted", true, TIMERR_NOERROR, {}, {}},
                      TimerCase{"HighResolutionRefused", false, TIMERR_NOERROR, {1}, {1}},
                      TimerCase{"RefusedAndNotRaised", false, TIMERR_NOCANDO, {1}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
