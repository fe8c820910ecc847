/*
 * Steps a PortBoard through attached port sets on a virtual clock, so no test waits in real time.
 * Observe gets the whole set each time, and the board works out arrivals and departures from the
 * difference. AutoReady needs a settled set with a port that is neither handled nor barred by the
 * caller's predicate.
 */
#include <gtest/gtest.h>

#include "link/clock.h"
#include "station/ports.h"

namespace {

using station::PortBoard;

bool Always(const std::string&) {
    return true;
}

TEST(PortBoardTest, AutoWaitsForTwoSecondsWithoutChange) {
    hx::VirtualClock clock(0);
    PortBoard board;
    board.Observe({}, clock.NowMs());
    clock.Advance(5000);
    board.Observe({}, clock.NowMs());
    EXPECT_FALSE(board.AutoReady(clock.NowMs(), Always)) << "nothing attached";

    board.Observe({"a"}, clock.NowMs());
    clock.Advance(1500);
    board.Observe({"a", "b"}, clock.NowMs());  // a change starts the wait again
    // The wait counts from b's arrival at 6500 ms, not from a's at 5000, so one millisecond short
    // of kSettleMs is still too early.
    clock.Advance(PortBoard::kSettleMs - 1);
    board.Observe({"a", "b"}, clock.NowMs());
    EXPECT_FALSE(board.AutoReady(clock.NowMs(), Always));
    clock.Advance(1);
    board.Observe({"a", "b"}, clock.NowMs());
    EXPECT_TRUE(board.AutoReady(clock.NowMs(), Always));
}

TEST(PortBoardTest, HandledPortsStartNoRoundUntilEmptiedAndFilled) {
    hx::VirtualClock clock(0);
    PortBoard board;
    board.Observe({"a", "b"}, clock.NowMs());
    board.MarkHandled("a");
    board.MarkHandled("b");
    clock.Advance(10000);
    board.Observe({"a", "b"}, clock.NowMs());
    EXPECT_FALSE(board.AutoReady(clock.NowMs(), Always));

    // Emptying b clears its handled mark, but a is still marked, so nothing starts yet.
    board.Observe({"a"}, clock.NowMs());  // b taken off
    clock.Advance(10000);
    board.Observe({"a"}, clock.NowMs());
    EXPECT_FALSE(board.AutoReady(clock.NowMs(), Always));

    board.Observe({"a", "b"}, clock.NowMs());  // a new logger at b
    EXPECT_FALSE(board.Handled("b"));
    EXPECT_TRUE(board.Handled("a"));
    clock.Advance(PortBoard::kSettleMs);
    board.Observe({"a", "b"}, clock.NowMs());
    EXPECT_TRUE(board.AutoReady(clock.NowMs(), Always));
    EXPECT_FALSE(board.AutoReady(clock.NowMs(), [](const std::string& p) { return p != "b"; }))
        << "a port that may not be written starts nothing";
}

TEST(PortBoardTest, NamesOncePerOccupancy) {
    PortBoard board;
    board.Observe({"a"}, 0);
    EXPECT_TRUE(board.NameOnce("a"));
    EXPECT_FALSE(board.NameOnce("a"));
    EXPECT_FALSE(board.NameOnce("z")) << "not attached";
    // Seeing the port empty ends the occupancy, so its name may be given once more.
    board.Observe({}, 100);
    board.Observe({"a"}, 200);
    EXPECT_TRUE(board.NameOnce("a"));
}

}  // namespace
