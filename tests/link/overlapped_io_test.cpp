// One bounded overlapped transfer: every way it can end, and that it never leaves an event, a
// pending transfer or a buffer in use behind.
#include "overlapped_io.h"

#include <ostream>
#include <string>
#include <vector>

#include "link_fixture.h"

namespace hxlink::test {
namespace {

struct OvCase {
    const char* name;
    bool isRead;
    WriteOutcome outcome;        // writes: how the logger completes this one
    std::vector<Reply> replies;  // reads: what the logger sends from the start on
    bool unplug;
    bool failEvent;
    bool failWait;
    bool lateCancel;  // the transfer still completes after its cancel
    bool expectedOk;
    uint32_t expectedBytes;
    int64_t expectedElapsedMs;
    int expectedCancels;
};

void PrintTo(const OvCase& c, std::ostream* os) {
    *os << c.name;
}

WriteOutcome Taking(uint32_t delayMs, int32_t bytes = -1, bool fail = false) {
    WriteOutcome o;
    o.delayMs = delayMs;
    o.accepted = bytes;
    o.fail = fail;
    return o;
}
WriteOutcome Never() {
    WriteOutcome o;
    o.never = true;
    return o;
}

constexpr uint32_t kWaitMs = 1000;

class Overlapped : public LinkTest, public ::testing::WithParamInterface<OvCase> {};

TEST_P(Overlapped, OutcomeCountAndTime) {
    const OvCase& c = GetParam();
    auto d = OpenLogger(Flavour::Alternate);
    if (c.isRead) {
        d->steps.push_back(Step{WriteOutcome{}, c.replies});
        const unsigned char command[64] = {0x01};
        ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    } else {
        d->steps.push_back(Step{c.outcome, {}});
    }
    const size_t writesBefore = d->writes.size();
    const int cancelsBefore = sim.CancelCount();
    d->present = !c.unplug;
    sim.FailCreateEvent(c.failEvent);
    sim.FailWait(c.failWait);
    sim.CompleteDespiteCancel(c.lateCancel);

    unsigned char buffer[64];
    for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i + 1);
    uint32_t done = 777;
    MarkStart();
    EXPECT_EQ(OverlappedIo(0, c.isRead, buffer, 64, &done, kWaitMs), c.expectedOk);
    if (c.expectedOk) {
        EXPECT_EQ(done, c.expectedBytes);
    }
    EXPECT_EQ(ElapsedMs(), c.expectedElapsedMs);
    EXPECT_EQ(sim.CancelCount() - cancelsBefore, c.expectedCancels);
    EXPECT_EQ(sim.PendingCount(), 0) << "every started transfer is collected";
    EXPECT_EQ(sim.OpenHandleCount(), 3) << "the transfer's event is closed";
    const bool started = !c.failEvent && !c.unplug;
    if (!c.isRead) {
        EXPECT_EQ(d->writes.size() - writesBefore, started ? 1u : 0u);
    }
}

const std::vector<Reply> kNone;

INSTANTIATE_TEST_SUITE_P(
    Table, Overlapped,
    ::testing::Values(
        // name, read, outcome, replies, unplug, failEvent, failWait, late, ok, bytes, ms, cancels
        OvCase{"WriteAtOnce", false, {}, kNone, false, false, false, false, true, 64, 0, 0},
        OvCase{"WriteAtOnceShort", false, Taking(0, 10), kNone, false, false, false, false, true,
               10, 0, 0},
        OvCase{"WriteFailsAtOnce", false, Taking(0, -1, true), kNone, false, false, false, false,
               false, 0, 0, 0},
        OvCase{"WriteWithinWait", false, Taking(300), kNone, false, false, false, false, true, 64,
               300, 0},
        OvCase{"WriteFailsWithinWait", false, Taking(300, -1, true), kNone, false, false, false,
               false, false, 0, 300, 0},
        OvCase{"WriteNeverCancelledIsEmptySuccess", false, Never(), kNone, false, false, false,
               false, true, 0, 1000, 1},
        OvCase{"WriteTooLateCancelled", false, Taking(1500), kNone, false, false, false, false,
               true, 0, 1000, 1},
        OvCase{"WriteCompletedDespiteTimeout", false, Taking(1500), kNone, false, false, false,
               true, true, 64, 1500, 0},
        OvCase{"WriteShortDespiteTimeout", false, Taking(1500, 10), kNone, false, false, false,
               true, true, 10, 1500, 0},
        OvCase{"WriteFailedAfterTimeoutCountsAsEmpty", false, Taking(1500, -1, true), kNone, false,
               false, false, true, true, 0, 1500, 0},
        OvCase{"WriteFailedWaitCancelled", false, Taking(300), kNone, false, false, true, false,
               false, 0, 0, 1},
        OvCase{"WriteFailedWaitButCompleted", false, Taking(300), kNone, false, false, true, true,
               true, 64, 300, 0},
        OvCase{"WriteNoEventNothingStarted",
               false,
               {},
               kNone,
               false,
               true,
               false,
               false,
               false,
               0,
               0,
               0},
        OvCase{"WriteUnplugged", false, {}, kNone, true, false, false, false, false, 0, 0, 0},
        OvCase{
            "ReadAtOnce", true, {}, {{Frame(0x11), 0}}, false, false, false, false, true, 64, 0, 0},
        OvCase{"ReadWithinWait",
               true,
               {},
               {{Frame(0x11), 700}},
               false,
               false,
               false,
               false,
               true,
               64,
               700,
               0},
        OvCase{"ReadAtTheLimit",
               true,
               {},
               {{Frame(0x11), 1000}},
               false,
               false,
               false,
               false,
               true,
               64,
               1000,
               0},
        OvCase{"ReadTimedOutIsEmptySuccess",
               true,
               {},
               kNone,
               false,
               false,
               false,
               false,
               true,
               0,
               1000,
               1},
        OvCase{"ReadTooLateCancelled",
               true,
               {},
               {{Frame(0x11), 1200}},
               false,
               false,
               false,
               false,
               true,
               0,
               1000,
               1},
        OvCase{"ReadFailedWaitCancelled",
               true,
               {},
               {{Frame(0x11), 200}},
               false,
               false,
               true,
               false,
               false,
               0,
               0,
               1},
        OvCase{
            "ReadNoEvent", true, {}, {{Frame(0x11), 0}}, false, true, false, false, false, 0, 0, 0},
        OvCase{"ReadUnplugged",
               true,
               {},
               {{Frame(0x11), 0}},
               true,
               false,
               false,
               false,
               false,
               0,
               0,
               0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A read cancelled after its time-out must not swallow the frame that comes later.
TEST_F(LinkTest, CancelledReadLeavesTheLateFrameForTheNext) {
    auto d = OpenLogger(Flavour::Alternate);
    d->steps.push_back(Step{WriteOutcome{}, {{Frame(0x66), 1200}}});
    const unsigned char command[64] = {0x01};
    ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    unsigned char buffer[64] = {};
    uint32_t done = 0;
    ASSERT_TRUE(OverlappedIo(0, true, buffer, 64, &done, 1000));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(buffer[0], 0) << "the buffer is untouched by a cancelled read";
    ASSERT_TRUE(OverlappedIo(0, true, buffer, 64, &done, 1000));
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(buffer[0], 0x66);
}

}  // namespace
}  // namespace hxlink::test
