#include <gtest/gtest.h>

#include "link/clock.h"
#include "station/ports.h"

namespace {

using station::PortTracker;

// One step: the clock moves on by `after` ms, then the station looks: the port is present or
// not; afterwards it may (or may not) be written.
struct Look {
    int64_t after;
    bool present;
    bool mayWrite;
};

struct TrackerCase {
    const char* name;
    std::vector<Look> looks;
};

class PortTrackerTest : public testing::TestWithParam<TrackerCase> {};

TEST_P(PortTrackerTest, FollowsThePort) {
    hx::VirtualClock clock(1000);
    PortTracker tracker;
    const std::string port = "/dev/a";
    const std::string other = "/dev/b";
    tracker.Updated(port, clock.NowMs());
    EXPECT_FALSE(tracker.MayWrite(port));
    EXPECT_TRUE(tracker.MayWrite(other));
    int step = 0;
    for (const Look& look : GetParam().looks) {
        clock.Advance(look.after);
        std::set<std::string> attached{other};
        if (look.present) attached.insert(port);
        tracker.Observe(attached, clock.NowMs());
        EXPECT_EQ(tracker.MayWrite(port), look.mayWrite) << "look " << step;
        EXPECT_TRUE(tracker.MayWrite(other));
        ++step;
    }
}

constexpr int64_t kBound = PortTracker::kDefaultBoundMs;

INSTANTIATE_TEST_SUITE_P(
    Cases, PortTrackerTest,
    testing::Values(
        // Drops off for its restart, comes back: the same logger, never written again until
        // the port has been seen empty and occupied once more.
        TrackerCase{"restartDropBackThenSwap",
                    {{200, true, false},
                     {200, false, false},
                     {3000, true, false},
                     {60000, true, false},
                     {200, false, true},
                     {200, true, true}}},
        // Back again within one look: still the same logger once the bound has passed.
        TrackerCase{"neverSeenAway",
                    {{200, true, false},
                     {kBound - 201, true, false},
                     {1, true, false},
                     {100000, true, false},
                     {200, false, true}}},
        // Gone and never back: after the bound the port is free for the next logger.
        TrackerCase{
            "neverBack",
            {{200, false, false}, {kBound - 1, false, false}, {1, false, true}, {200, true, true}}},
        // Back just before the bound: still the same logger.
        TrackerCase{"backJustInTime",
                    {{200, false, false},
                     {kBound - 1, true, false},
                     {kBound * 3, true, false},
                     {200, false, true}}}),
    [](const testing::TestParamInfo<TrackerCase>& p) { return p.param.name; });

TEST(PortTrackerTest, ASecondUpdateStartsTheRuleAfresh) {
    hx::VirtualClock clock(0);
    PortTracker tracker(1000);
    tracker.Updated("p", clock.NowMs());
    clock.Advance(500);
    tracker.Observe({}, clock.NowMs());
    PortTracker::State state{};
    ASSERT_TRUE(tracker.StateOf("p", &state));
    EXPECT_EQ(state, PortTracker::State::Away);
    clock.Advance(400);
    tracker.Updated("p", clock.NowMs());
    ASSERT_TRUE(tracker.StateOf("p", &state));
    EXPECT_EQ(state, PortTracker::State::Restarting);
    clock.Advance(999);
    tracker.Observe({"p"}, clock.NowMs());
    EXPECT_FALSE(tracker.MayWrite("p"));
    ASSERT_TRUE(tracker.StateOf("p", &state));
    EXPECT_EQ(state, PortTracker::State::Restarting);
}

}  // namespace
