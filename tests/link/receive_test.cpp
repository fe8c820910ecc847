// The receive loop: when it reads, how long it waits, and what it makes of each read, on exact
// virtual times.
#include <ostream>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// What one receive call must leave behind. The count belongs to the last read, not to the call as
// a whole, so a failed call may still report bytes: zero frames up to the deadline give -4 with
// 64.
struct RcvExpect {
    int32_t result;
    uint32_t bytes;
    int64_t elapsedMs;
    uint8_t firstByte;  // buffer[0] afterwards
};

// One row of the table. Rows use designated initializers, which C++ accepts only in declaration
// order, so the place of a new field matters to the rows that name it.
struct RcvCase {
    const char* name;
    DriverMode mode;
    int64_t startOffsetMs = 0;        // where in its second the call starts
    std::vector<Reply> replies = {};  // what the logger sends after the frame written at the start
    bool unplug = false;              // the logger is gone before the call
    int32_t timeoutSec = 2;
    int32_t acceptEmpty = 0;
    // Matters because a nonzero buffer counts as a received frame even when no byte arrived.
    uint8_t prefill = 0;  // buffer content before the call
    RcvExpect expect;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const RcvCase& c, std::ostream* os) {
    *os << c.name;
}

// Keeps once-a-second polls of the first flavour supplied, since a read with nothing to fetch
// would block instead of letting the loop go round. A count of 3 yields delays of 0, 1000 and 2000
// ms, all measured from the write.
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

// Runs one row: script the replies, trigger them with a write, then time a single receive. The
// write takes no virtual time here, so reply delays and elapsed time share one starting point.
TEST_P(Receive, ResultBytesAndTime) {
    const RcvCase& c = GetParam();
    auto d = OpenLogger(c.mode);
    // Has to come before the write, or the shift would eat into the reply delays. With 999 the
    // next second begins one millisecond into the call, yet a silent second-flavour logger still
    // costs 3000 ms.
    clock.Advance(c.startOffsetMs);
    d->steps.push_back(Step{WriteOutcome{}, c.replies});
    const unsigned char command[64] = {0x01};
    ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    // Only after the write, which would fail with -1 if the logger were already gone.
    d->present = !c.unplug;

    unsigned char buffer[64];
    for (unsigned char& b : buffer) b = c.prefill;
    // A value no row expects, so the call is shown to store the count even when it read nothing.
    uint32_t got = 12345;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, c.timeoutSec, &got, c.acceptEmpty), c.expect.result);
    EXPECT_EQ(got, c.expect.bytes);
    EXPECT_EQ(ElapsedMs(), c.expect.elapsedMs);
    EXPECT_EQ(buffer[0], c.expect.firstByte);
    // No read may outlive the call that started it, as its buffer belongs to the caller.
    EXPECT_EQ(sim.PendingCount(), 0);
    EXPECT_EQ(sim.OpenHandleCount(), 3) << "events are closed after each read";
}

// A read in this mode blocks until a message arrives or the backend gives up after 5000 ms; the
// deadline is looked at only between reads. Hence a frame at 4500 is still taken with a timeout of
// 2.
const DriverMode P = DriverMode::SynchronousPipes;
// A read here waits at most 1000 ms and is then cancelled, so a frame due at 1500 misses the first
// read, arrives during the pause and is picked up by the second read at 2000.
const DriverMode A = DriverMode::OverlappedPipes;

// The times follow from whole seconds. The deadline is the starting second plus timeoutSec, and
// the loop gives up after a fruitless read once the clock's second is greater. With 2 and zero
// frames, reads at 0, 1000, 2000 and 3000 ms see seconds 0, 1, 2 and 3; only 3 is past the
// deadline, so the call ends at 3000. A timeout of -5 is already past after the first read.
std::vector<RcvCase> RcvCases() {
    return {
        {.name = "Mode1FrameAtOnce",
         .mode = P,
         .replies = {{Frame(0x11), 0}},
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 0, .firstByte = 0x11}},
        {.name = "Mode2FrameAtOnce",
         .mode = A,
         .replies = {{Frame(0x11), 0}},
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 0, .firstByte = 0x11}},
        // Second flavour, nothing ever comes: two reads of 1000 ms and a pause between.
        {.name = "Mode2NeverAnswers",
         .mode = A,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 3000, .firstByte = 0}},
        {.name = "Mode2NeverAnswersMidSecond",
         .mode = A,
         .startOffsetMs = 500,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 3000, .firstByte = 0}},
        {.name = "Mode2NeverAnswersLateInSecond",
         .mode = A,
         .startOffsetMs = 999,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 3000, .firstByte = 0}},
        {.name = "Mode2FrameWithinWait",
         .mode = A,
         .replies = {{Frame(0x21), 400}},
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 400, .firstByte = 0x21}},
        {.name = "Mode2FrameAfterWait",
         .mode = A,
         .replies = {{Frame(0x22), 1500}},
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 2000, .firstByte = 0x22}},
        // Zero frames are nothing yet; polling goes on once a second.
        {.name = "Mode1ZeroFramesUntilDeadline",
         .mode = P,
         .replies = ZeroFramesEverySecond(5),
         .expect = {.result = -4, .bytes = 64, .elapsedMs = 3000, .firstByte = 0}},
        // At S+2 the clock is not yet later than the deadline, so one more read is made.
        {.name = "DeadlineIsStrictlyLater",
         .mode = P,
         .replies = Plus(ZeroFramesEverySecond(3), {Frame(7), 3000}),
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 3000, .firstByte = 7}},
        // A read in progress is not cut short by the deadline.
        {.name = "Mode1LateFrameBlocksTheRead",
         .mode = P,
         .replies = {{Frame(0x31), 2500}},
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 2500, .firstByte = 0x31}},
        {.name = "Mode1FrameBeyondDeadlineStillTaken",
         .mode = P,
         .replies = {{Frame(0x32), 4500}},
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 4500, .firstByte = 0x32}},
        {.name = "Mode1NeverAnswersFailsAtBackendBound",
         .mode = P,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 5000, .firstByte = 0}},
        // timeoutSec 0: reads until the clock has left the starting second.
        {.name = "TimeoutZeroStartOfSecond",
         .mode = P,
         .replies = ZeroFramesEverySecond(3),
         .timeoutSec = 0,
         .expect = {.result = -4, .bytes = 64, .elapsedMs = 1000, .firstByte = 0}},
        {.name = "TimeoutZeroEndOfSecond",
         .mode = P,
         .startOffsetMs = 999,
         .replies = ZeroFramesEverySecond(3),
         .timeoutSec = 0,
         .expect = {.result = -4, .bytes = 64, .elapsedMs = 1000, .firstByte = 0}},
        {.name = "TimeoutZeroMode2NoAnswer",
         .mode = A,
         .timeoutSec = 0,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 1000, .firstByte = 0}},
        {.name = "TimeoutZeroStillReadsOnce",
         .mode = P,
         .replies = {{Frame(0x41), 0}},
         .timeoutSec = 0,
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 0, .firstByte = 0x41}},
        {.name = "NegativeTimeoutOneRead",
         .mode = P,
         .replies = ZeroFramesEverySecond(1),
         .timeoutSec = -5,
         .expect = {.result = -4, .bytes = 64, .elapsedMs = 0, .firstByte = 0}},
        {.name = "NegativeTimeoutMode2",
         .mode = A,
         .timeoutSec = -5,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 1000, .firstByte = 0}},
        // 1 to 63 bytes: -5 at once, without waiting for the deadline.
        {.name = "Mode1ShortRead",
         .mode = P,
         .replies = {{Frame(0x51, 10), 0}},
         .expect = {.result = -5, .bytes = 10, .elapsedMs = 0, .firstByte = 0x51}},
        {.name = "Mode2ShortRead",
         .mode = A,
         .replies = {{Frame(0x52, 1), 0}},
         .expect = {.result = -5, .bytes = 1, .elapsedMs = 0, .firstByte = 0x52}},
        {.name = "Mode2ShortReadAfterZeroFrame",
         .mode = A,
         .replies = {{Frame(0), 0}, {Frame(0x53, 63), 500}},
         .expect = {.result = -5, .bytes = 63, .elapsedMs = 1000, .firstByte = 0x53}},
        {.name = "ShortZeroBytesStillShort",
         .mode = P,
         .replies = {{Frame(0, 10), 0}},
         .expect = {.result = -5, .bytes = 10, .elapsedMs = 0, .firstByte = 0}},
        // A longer message is cut to one frame.
        {.name = "LongMessageCut",
         .mode = A,
         .replies = {{Frame(0x61, 100), 0}},
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 0, .firstByte = 0x61}},
        // acceptEmpty: any successful read ends the call.
        {.name = "AcceptEmptyZeroFrame",
         .mode = P,
         .replies = {{Frame(0), 0}},
         .acceptEmpty = 1,
         .expect = {.result = 0, .bytes = 64, .elapsedMs = 0, .firstByte = 0}},
        {.name = "AcceptEmptyMode2Nothing",
         .mode = A,
         .acceptEmpty = 1,
         .expect = {.result = 0, .bytes = 0, .elapsedMs = 1000, .firstByte = 0}},
        {.name = "AcceptEmptyStillRejectsShort",
         .mode = A,
         .replies = {{Frame(0x71, 5), 0}},
         .acceptEmpty = 1,
         .expect = {.result = -5, .bytes = 5, .elapsedMs = 0, .firstByte = 0x71}},
        // The buffer's content decides, not the count: old bytes count as the frame.
        {.name = "OldContentCountsAsFrame",
         .mode = A,
         .prefill = 0x5A,
         .expect = {.result = 0, .bytes = 0, .elapsedMs = 1000, .firstByte = 0x5A}},
        // Reads that fail count as nothing yet, until the deadline.
        {.name = "Mode1UnpluggedUntilDeadline",
         .mode = P,
         .replies = {{Frame(1), 0}},
         .unplug = true,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 3000, .firstByte = 0}},
        {.name = "Mode2UnpluggedUntilDeadline",
         .mode = A,
         .replies = {{Frame(1), 0}},
         .unplug = true,
         .expect = {.result = -4, .bytes = 0, .elapsedMs = 3000, .firstByte = 0}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, Receive, ::testing::ValuesIn(RcvCases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A closed slot gets no result code of its own: the caller sees the same -4 as for a silent
// logger, and only after the full 3000 ms.
TEST_F(LinkTest, ClosedSlotEndsAtDeadline) {
    auto d = OpenLogger(DriverMode::OverlappedPipes);
    HxLinkKit_CloseDevice(0);
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 3000);
}

// No logger is attached or opened, so the driver mode is never settled. The receive still runs its
// loop to the deadline instead of returning early.
TEST_F(LinkTest, UndecidedModeReadsLikeSecondFlavourAndFails) {
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 3000);
    EXPECT_EQ(sim.OpenHandleCount(), 0) << "each read's event is closed again";
}

TEST_F(LinkTest, MissingCountPointerIsTolerated) {
    auto d = OpenLogger(DriverMode::SynchronousPipes);
    d->steps.push_back(Step{WriteOutcome{}, {{Frame(0x44), 0}}});
    const unsigned char command[64] = {0x01};
    ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    unsigned char buffer[64] = {};
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, nullptr, 0), 0);
    // The last byte shows that the whole frame was copied, not just its start.
    EXPECT_EQ(buffer[63], 0x44);
}

// The code is the same as for a timeout, so only the elapsed time of 0 tells the two apart.
TEST_F(LinkTest, MissingBufferFailsWithoutWaiting) {
    OpenLogger(DriverMode::SynchronousPipes);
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
    // No frame is written first: the first write after an open drains the read pipe and would add
    // a cancelled read to the count below.
    OpenLogger(DriverMode::OverlappedPipes);
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    MarkStart();
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 3000);
    EXPECT_EQ(sim.CancelCount(), 2);
}

}  // namespace
}  // namespace hxlink::test
