// Writes per driver flavour: whole, short, failed, late and never-completing transfers.
#include <ostream>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

struct SendCase {
    const char* name;
    DriverMode mode;
    WriteOutcome outcome;
    int32_t length;
    int32_t expected;
    int64_t expectedElapsedMs;
    // Cancels of the write itself; the test adds the one that comes from draining the read pipe.
    int expectedCancels;
};

void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

// Completes at once with this many bytes taken. Fewer than requested is a failure in the second
// flavour, while the first reports success regardless.
WriteOutcome Accepting(int32_t bytes) {
    WriteOutcome o;
    o.accepted = bytes;
    return o;
}
WriteOutcome Failing(uint32_t delayMs = 0) {
    WriteOutcome o;
    o.fail = true;
    o.delayMs = delayMs;
    return o;
}
// The default of -1 stands for the whole length: the second flavour compares counts, and its
// delayed writes without a given count succeed.
WriteOutcome Taking(uint32_t delayMs, int32_t bytes = -1) {
    WriteOutcome o;
    o.delayMs = delayMs;
    o.accepted = bytes;
    return o;
}
// Such a write ends only by a time limit: in the first flavour the backend fails it after 5000 ms,
// in the second it is cancelled after the same time.
WriteOutcome Never() {
    WriteOutcome o;
    o.never = true;
    return o;
}

class Send : public LinkTest, public ::testing::WithParamInterface<SendCase> {};

// Scripts the outcome of the first write only, checks it, then writes again to show that a failed
// or cancelled transfer does not spoil the slot.
TEST_P(Send, ResultAndTime) {
    const SendCase& c = GetParam();
    auto d = OpenLogger(c.mode);
    d->steps.push_back(Step{c.outcome, {}});
    std::vector<unsigned char> data(static_cast<size_t>(c.length));
    // Since 7 is odd, no value repeats within 256 bytes, so shifted or swapped data shows up. The
    // bytes run 1, 8, 15 and first wrap at index 37, where 260 becomes 4.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
    MarkStart();
    EXPECT_EQ(HxLinkKit_SndData(0, data.data(), c.length), c.expected);
    EXPECT_EQ(ElapsedMs(), c.expectedElapsedMs);
    // The first write after the open also empties the second flavour's read pipe: one read,
    // cancelled at once since nothing waits there.
    const int drainCancels = c.mode == DriverMode::OverlappedPipes ? 1 : 0;
    EXPECT_EQ(sim.CancelCount(), c.expectedCancels + drainCancels);
    ASSERT_EQ(d->writes.size(), 1u);
    // The whole request is recorded even when the outcome fails or takes 10 of 64 bytes, so this
    // checks what was handed over, not what was accepted.
    EXPECT_EQ(d->writes[0], std::vector<uint8_t>(data.begin(), data.end()));
    EXPECT_EQ(sim.PendingCount(), 0);
    EXPECT_EQ(sim.OpenHandleCount(), 3);

    // Whatever happened, the slot stays open and usable.
    const unsigned char again[64] = {9};
    EXPECT_EQ(HxLinkKit_SndData(0, again, 64), 0);
    EXPECT_EQ(d->writes.size(), 2u);
}

const DriverMode P = DriverMode::SynchronousPipes;
const DriverMode A = DriverMode::OverlappedPipes;

// The rows at 4999, 5000 and 5001 ms fix the second flavour's limit as inclusive: completion
// exactly at 5000 still succeeds, one millisecond later the write is cancelled and -1 returned at
// 5000.
INSTANTIATE_TEST_SUITE_P(
    Table, Send,
    ::testing::Values(SendCase{"Mode1Frame", P, WriteOutcome{}, 64, 0, 0, 0},
                      SendCase{"Mode1Block", P, WriteOutcome{}, 128, 0, 0, 0},
                      // The first flavour does not compare the count.
                      SendCase{"Mode1ShortCountStillSuccess", P, Accepting(10), 64, 0, 0, 0},
                      SendCase{"Mode1Fails", P, Failing(), 64, -1, 0, 0},
                      SendCase{"Mode1SlowDriver", P, Taking(3000), 64, 0, 3000, 0},
                      SendCase{"Mode1NeverFailsAtBackendBound", P, Never(), 64, -1, 5000, 0},
                      SendCase{"Mode2Frame", A, WriteOutcome{}, 64, 0, 0, 0},
                      SendCase{"Mode2Block", A, WriteOutcome{}, 128, 0, 0, 0},
                      SendCase{"Mode2ShortCountFails", A, Accepting(10), 64, -1, 0, 0},
                      SendCase{"Mode2ShortCountLaterFails", A, Taking(100, 127), 128, -1, 100, 0},
                      SendCase{"Mode2FailsAtOnce", A, Failing(), 64, -1, 0, 0},
                      SendCase{"Mode2FailsWithinWait", A, Failing(200), 64, -1, 200, 0},
                      SendCase{"Mode2CompletesWithinWait", A, Taking(4999), 64, 0, 4999, 0},
                      SendCase{"Mode2CompletesAtTheLimit", A, Taking(5000), 64, 0, 5000, 0},
                      SendCase{"Mode2TooLateCancelled", A, Taking(5001), 64, -1, 5000, 1},
                      SendCase{"Mode2NeverCancelled", A, Never(), 64, -1, 5000, 1}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct BadInputCase {
    const char* name;
    bool nullData;
    int32_t length;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

class SendBadInput : public LinkTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(SendBadInput, FailsWithoutReachingTheLogger) {
    const BadInputCase& c = GetParam();
    for (DriverMode f : {DriverMode::SynchronousPipes, DriverMode::OverlappedPipes}) {
        // Each pass needs a different driver mode, so library state and attached loggers are
        // dropped first; the second pass must not meet those of the first.
        ResetLibrary();
        sim.DetachAll();
        auto d = OpenLogger(f);
        const unsigned char data[64] = {1};
        EXPECT_EQ(HxLinkKit_SndData(0, c.nullData ? nullptr : data, c.length), -1);
        // An empty list shows that the input is rejected before a write is issued; a write that
        // the driver failed would have been recorded.
        EXPECT_TRUE(d->writes.empty());
        HxLinkKit_CloseDevice(0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SendBadInput,
                         ::testing::Values(BadInputCase{"NegativeLength", false, -1},
                                           BadInputCase{"VeryNegativeLength", false, INT32_MIN},
                                           BadInputCase{"NullData", true, 64}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LinkTest, SendOnClosedSlotFails) {
    for (DriverMode f : {DriverMode::SynchronousPipes, DriverMode::OverlappedPipes}) {
        ResetLibrary();
        sim.DetachAll();
        auto d = OpenLogger(f);
        HxLinkKit_CloseDevice(0);
        const unsigned char data[64] = {1};
        EXPECT_EQ(HxLinkKit_SndData(0, data, 64), -1);
        EXPECT_TRUE(d->writes.empty());
    }
}

// With no mode decided the call fails at once, unlike a receive in the same state, which takes
// 3000 ms.
TEST_F(LinkTest, SendWhileUndecidedFails) {
    const unsigned char data[64] = {1};
    MarkStart();
    EXPECT_EQ(HxLinkKit_SndData(0, data, 64), -1);
    EXPECT_EQ(ElapsedMs(), 0);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
}

TEST_F(LinkTest, SendToUnpluggedLoggerFails) {
    for (DriverMode f : {DriverMode::SynchronousPipes, DriverMode::OverlappedPipes}) {
        ResetLibrary();
        sim.DetachAll();
        auto d = OpenLogger(f);
        // Pulled after the open, so the failure comes from the missing logger and not from a
        // closed slot.
        sim.Detach("logger0");
        const unsigned char data[64] = {1};
        EXPECT_EQ(HxLinkKit_SndData(0, data, 64), -1);
        EXPECT_TRUE(d->writes.empty());
        HxLinkKit_CloseDevice(0);
    }
}

}  // namespace
}  // namespace hxlink::test
