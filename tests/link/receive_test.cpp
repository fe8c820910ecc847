// The receive loop: when it reads, how long it waits, and what it makes of each read, on exact
// virtual times.
#include <ostream>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace hxlink::test {
namespace {

struct RcvCase {
    const char* name;
    Flavour flavour;
    int64_t startOffsetMs;       // where in its second the call starts
    std::vector<Reply> replies;  // what the logger sends after the frame written at the start
    bool unplug;                 // the logger is gone before the call
    int32_t timeoutSec;
    int32_t acceptEmpty;
    uint8_t prefill;  // buffer content before the call
    int32_t expected;
    uint32_t expectedBytes;
    int64_t expectedElapsedMs;
    uint8_t expectedFirstByte;  // buffer[0] afterwards
};

void PrintTo(const RcvCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Reply> ZeroFramesEverySecond(int count) {
    std::vector<Reply> r;
    for (int i = 0; i < count; ++i) r.push_back(Reply{Frame(0), static_cast<uint32_t>(i) * 1000});
    return r;
}

std::vector<Reply> Plus(std::vector<Reply> a, Reply b) {
    a.push_back(std::move(b));
    return a;
}

class Receive : public LinkTest, public ::testing::WithParamInterface<RcvCase> {};

TEST_P(Receive, ResultBytesAndTime) {
    const RcvCase& c = GetParam();
    auto d = OpenLogger(c.flavour);
    clock.Advance(c.startOffsetMs);
    d->steps.push_back(Step{WriteOutcome{}, c.replies});
    const unsigned char command[64] = {0x01};
    ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    d->present = !c.unplug;

    unsigned char buffer[64];
    for (unsigned char& b : buffer) b = c.prefill;
    uint32_t got = 12345;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, c.timeoutSec, &got, c.acceptEmpty), c.expected);
    EXPECT_EQ(got, c.expectedBytes);
    EXPECT_EQ(ElapsedMs(), c.expectedElapsedMs);
    EXPECT_EQ(buffer[0], c.expectedFirstByte);
    EXPECT_EQ(sim.PendingCount(), 0);
    EXPECT_EQ(sim.OpenHandleCount(), 3) << "events are closed after each read";
}

const Flavour P = Flavour::Primary;
const Flavour A = Flavour::Alternate;

INSTANTIATE_TEST_SUITE_P(
    Table, Receive,
    ::testing::Values(
        RcvCase{"Mode1FrameAtOnce", P, 0, {{Frame(0x11), 0}}, false, 2, 0, 0, 0, 64, 0, 0x11},
        RcvCase{"Mode2FrameAtOnce", A, 0, {{Frame(0x11), 0}}, false, 2, 0, 0, 0, 64, 0, 0x11},
        // Second flavour, nothing ever comes: two reads of 1000 ms and a pause between.
        RcvCase{"Mode2NeverAnswers", A, 0, {}, false, 2, 0, 0, -4, 0, 3000, 0},
        RcvCase{"Mode2NeverAnswersMidSecond", A, 500, {}, false, 2, 0, 0, -4, 0, 3000, 0},
        RcvCase{"Mode2NeverAnswersLateInSecond", A, 999, {}, false, 2, 0, 0, -4, 0, 3000, 0},
        RcvCase{
            "Mode2FrameWithinWait", A, 0, {{Frame(0x21), 400}}, false, 2, 0, 0, 0, 64, 400, 0x21},
        RcvCase{
            "Mode2FrameAfterWait", A, 0, {{Frame(0x22), 1500}}, false, 2, 0, 0, 0, 64, 2000, 0x22},
        // Zero frames are nothing yet; polling goes on once a second.
        RcvCase{"Mode1ZeroFramesUntilDeadline", P, 0, ZeroFramesEverySecond(5), false, 2, 0, 0, -4,
                64, 3000, 0},
        // At S+2 the clock is not yet later than the deadline, so one more read is made.
        RcvCase{"DeadlineIsStrictlyLater", P, 0, Plus(ZeroFramesEverySecond(3), {Frame(7), 3000}),
                false, 2, 0, 0, 0, 64, 3000, 7},
        // A read in progress is not cut short by the deadline.
        RcvCase{"Mode1LateFrameBlocksTheRead",
                P,
                0,
                {{Frame(0x31), 2500}},
                false,
                2,
                0,
                0,
                0,
                64,
                2500,
                0x31},
        RcvCase{"Mode1FrameBeyondDeadlineStillTaken",
                P,
                0,
                {{Frame(0x32), 4500}},
                false,
                2,
                0,
                0,
                0,
                64,
                4500,
                0x32},
        RcvCase{"Mode1NeverAnswersFailsAtBackendBound", P, 0, {}, false, 2, 0, 0, -4, 0, 5000, 0},
        // timeoutSec 0: reads until the clock has left the starting second.
        RcvCase{"TimeoutZeroStartOfSecond", P, 0, ZeroFramesEverySecond(3), false, 0, 0, 0, -4, 64,
                1000, 0},
        RcvCase{"TimeoutZeroEndOfSecond", P, 999, ZeroFramesEverySecond(3), false, 0, 0, 0, -4, 64,
                1000, 0},
        RcvCase{"TimeoutZeroMode2NoAnswer", A, 0, {}, false, 0, 0, 0, -4, 0, 1000, 0},
        RcvCase{
            "TimeoutZeroStillReadsOnce", P, 0, {{Frame(0x41), 0}}, false, 0, 0, 0, 0, 64, 0, 0x41},
        RcvCase{"NegativeTimeoutOneRead", P, 0, ZeroFramesEverySecond(1), false, -5, 0, 0, -4, 64,
                0, 0},
        RcvCase{"NegativeTimeoutMode2", A, 0, {}, false, -5, 0, 0, -4, 0, 1000, 0},
        // 1 to 63 bytes: -5 at once, without waiting for the deadline.
        RcvCase{"Mode1ShortRead", P, 0, {{Frame(0x51, 10), 0}}, false, 2, 0, 0, -5, 10, 0, 0x51},
        RcvCase{"Mode2ShortRead", A, 0, {{Frame(0x52, 1), 0}}, false, 2, 0, 0, -5, 1, 0, 0x52},
        RcvCase{"Mode2ShortReadAfterZeroFrame",
                A,
                0,
                {{Frame(0), 0}, {Frame(0x53, 63), 500}},
                false,
                2,
                0,
                0,
                -5,
                63,
                1000,
                0x53},
        RcvCase{
            "ShortZeroBytesStillShort", P, 0, {{Frame(0, 10), 0}}, false, 2, 0, 0, -5, 10, 0, 0},
        // A longer message is cut to one frame.
        RcvCase{"LongMessageCut", A, 0, {{Frame(0x61, 100), 0}}, false, 2, 0, 0, 0, 64, 0, 0x61},
        // acceptEmpty: any successful read ends the call.
        RcvCase{"AcceptEmptyZeroFrame", P, 0, {{Frame(0), 0}}, false, 2, 1, 0, 0, 64, 0, 0},
        RcvCase{"AcceptEmptyMode2Nothing", A, 0, {}, false, 2, 1, 0, 0, 0, 1000, 0},
        RcvCase{"AcceptEmptyStillRejectsShort",
                A,
                0,
                {{Frame(0x71, 5), 0}},
                false,
                2,
                1,
                0,
                -5,
                5,
                0,
                0x71},
        // The buffer's content decides, not the count: old bytes count as the frame.
        RcvCase{"OldContentCountsAsFrame", A, 0, {}, false, 2, 0, 0x5A, 0, 0, 1000, 0x5A},
        // Reads that fail count as nothing yet, until the deadline.
        RcvCase{
            "Mode1UnpluggedUntilDeadline", P, 0, {{Frame(1), 0}}, true, 2, 0, 0, -4, 0, 3000, 0},
        RcvCase{
            "Mode2UnpluggedUntilDeadline", A, 0, {{Frame(1), 0}}, true, 2, 0, 0, -4, 0, 3000, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LinkTest, ClosedSlotEndsAtDeadline) {
    auto d = OpenLogger(Flavour::Alternate);
    HxLinkKit_CloseDevice(0);
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 3000);
}

TEST_F(LinkTest, UndecidedModeReadsLikeSecondFlavourAndFails) {
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 3000);
    EXPECT_EQ(sim.OpenHandleCount(), 0) << "each read's event is closed again";
}

TEST_F(LinkTest, MissingCountPointerIsTolerated) {
    auto d = OpenLogger(Flavour::Primary);
    d->steps.push_back(Step{WriteOutcome{}, {{Frame(0x44), 0}}});
    const unsigned char command[64] = {0x01};
    ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    unsigned char buffer[64] = {};
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, nullptr, 0), 0);
    EXPECT_EQ(buffer[63], 0x44);
}

TEST_F(LinkTest, MissingBufferFailsWithoutWaiting) {
    OpenLogger(Flavour::Primary);
    uint32_t got = 0;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, nullptr, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 0);
}

}  // namespace
}  // namespace hxlink::test

namespace hxlink::test {
namespace {

// Nothing ever comes: two reads of 1000 ms, each cancelled, with a 1000 ms pause between them.
TEST_F(LinkTest, Mode2SilentLoggerIsReadTwice) {
    OpenLogger(Flavour::Alternate);
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 3000);
    EXPECT_EQ(sim.CancelCount(), 2);
}

}  // namespace
}  // namespace hxlink::test
