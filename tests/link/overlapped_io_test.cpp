// One bounded overlapped transfer: every way it can end, and that it never leaves an event, a
// pending transfer or a buffer in use behind.
#include <ostream>
#include <string>
#include <vector>

#include "link/transfer.h"
#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// Runs single overlapped transfers to each kind of ending: at once, within the wait, timed out,
// failed, or never started. A row scripts the logger and the simulator's faults, then one
// OverlappedIo call is judged by its result, byte count, virtual time and cancels, and by what it
// leaves open. Reads need a command sent first, since the logger only replies to writes. A last
// test checks that a cancelled read does not lose the frame that arrives after it.
struct OvExpect {
    bool ok;
    uint32_t bytes;
    int64_t elapsedMs;
    int cancels;
};

// The defaults describe an undisturbed write that the logger takes whole and at once, as in
// WriteAtOnce; a row names only what departs from that.
struct OvCase {
    const char* name;
    bool isRead = false;
    WriteOutcome outcome = {};        // writes: how the logger completes this one
    std::vector<Reply> replies = {};  // reads: what the logger sends from the start on
    bool unplug = false;
    bool failEvent = false;
    bool failWait = false;
    // The cancel comes too late to stop the transfer, so its real outcome has to be collected,
    // even if that means waiting past the limit.
    bool lateCancel = false;  // the transfer still completes after its cancel
    OvExpect expect;
};

void PrintTo(const OvCase& c, std::ostream* os) {
    *os << c.name;
}

// The default of -1 bytes means the whole write is accepted: Taking(300) is expected to report 64
// bytes after 300 ms, Taking(0, 10) only 10 at once.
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

// The rows' times are chosen around this limit, so changing it means changing their delays and the
// expected 1000 ms as well.
constexpr uint32_t kWaitMs = 1000;

class Overlapped : public LinkTest, public ::testing::WithParamInterface<OvCase> {};

TEST_P(Overlapped, OutcomeCountAndTime) {
    const OvCase& c = GetParam();
    auto d = OpenLogger(DriverMode::OverlappedPipes);
    if (c.isRead) {
        // The command below uses up this step, and its replies become the data for the read under
        // test. The step must be queued before the command is sent, because OnWrite takes it at
        // that moment.
        d->steps.push_back(Step{WriteOutcome{}, c.replies});
        const unsigned char command[64] = {0x01};
        ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    } else {
        // Here no command is sent, so the step is left for the transfer under test itself.
        d->steps.push_back(Step{c.outcome, {}});
    }
    // Taken after the command, so that a read row's own set-up write is not counted.
    const size_t writesBefore = d->writes.size();
    const int cancelsBefore = sim.CancelCount();
    // The faults are switched on only now; earlier they would hit the opening of the logger or the
    // command instead of the transfer under test.
    d->present = !c.unplug;
    sim.FailCreateEvent(c.failEvent);
    sim.FailWait(c.failWait);
    sim.CompleteDespiteCancel(c.lateCancel);

    unsigned char buffer[64];
    for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i + 1);
    // No row expects this value, so a successful call that leaves the count unset is caught,
    // including one that should report 0 bytes.
    uint32_t done = 777;
    MarkStart();
    EXPECT_EQ(OverlappedIo(0, c.isRead, buffer, 64, &done, kWaitMs), c.expect.ok);
    // After a failure the count is not compared; the 0 in those rows is only a filler.
    if (c.expect.ok) {
        EXPECT_EQ(done, c.expect.bytes);
    }
    // Reply delays run from the command, which takes no virtual time, so a reply due after 700 ms
    // also ends the read 700 ms after MarkStart.
    EXPECT_EQ(ElapsedMs(), c.expect.elapsedMs);
    // The simulator does not count a cancel that the transfer outran, which is why the lateCancel
    // rows expect 0 although the wait ended early.
    EXPECT_EQ(sim.CancelCount() - cancelsBefore, c.expect.cancels);
    EXPECT_EQ(sim.PendingCount(), 0) << "every started transfer is collected";
    // The three are the open slot's device, write pipe and read pipe; an event left open would be
    // a fourth.
    EXPECT_EQ(sim.OpenHandleCount(), 3) << "the transfer's event is closed";
    // A failed wait still counts as started, because the write has reached the logger by then.
    const bool started = !c.failEvent && !c.unplug;
    if (!c.isRead) {
        EXPECT_EQ(d->writes.size() - writesBefore, started ? 1u : 0u);
    }
}

// A time-out is a success with 0 bytes, while a failed wait is a failure, unless the transfer
// completes after all. A write taking 1500 ms is cancelled at 1000; if the cancel fails, it is
// collected at 1500 with its 64 bytes. After a failed wait, a write taking 300 ms that outruns its
// cancel likewise succeeds at 300. A reply due at exactly 1000 ms still counts as in time.
std::vector<OvCase> OvCases() {
    return {
        {.name = "WriteAtOnce", .expect = {.ok = true, .bytes = 64, .elapsedMs = 0, .cancels = 0}},
        {.name = "WriteAtOnceShort",
         .outcome = Taking(0, 10),
         .expect = {.ok = true, .bytes = 10, .elapsedMs = 0, .cancels = 0}},
        {.name = "WriteFailsAtOnce",
         .outcome = Taking(0, -1, true),
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 0, .cancels = 0}},
        {.name = "WriteWithinWait",
         .outcome = Taking(300),
         .expect = {.ok = true, .bytes = 64, .elapsedMs = 300, .cancels = 0}},
        {.name = "WriteFailsWithinWait",
         .outcome = Taking(300, -1, true),
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 300, .cancels = 0}},
        {.name = "WriteNeverCancelledIsEmptySuccess",
         .outcome = Never(),
         .expect = {.ok = true, .bytes = 0, .elapsedMs = 1000, .cancels = 1}},
        {.name = "WriteTooLateCancelled",
         .outcome = Taking(1500),
         .expect = {.ok = true, .bytes = 0, .elapsedMs = 1000, .cancels = 1}},
        {.name = "WriteCompletedDespiteTimeout",
         .outcome = Taking(1500),
         .lateCancel = true,
         .expect = {.ok = true, .bytes = 64, .elapsedMs = 1500, .cancels = 0}},
        {.name = "WriteShortDespiteTimeout",
         .outcome = Taking(1500, 10),
         .lateCancel = true,
         .expect = {.ok = true, .bytes = 10, .elapsedMs = 1500, .cancels = 0}},
        {.name = "WriteFailedAfterTimeoutCountsAsEmpty",
         .outcome = Taking(1500, -1, true),
         .lateCancel = true,
         .expect = {.ok = true, .bytes = 0, .elapsedMs = 1500, .cancels = 0}},
        {.name = "WriteFailedWaitCancelled",
         .outcome = Taking(300),
         .failWait = true,
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 0, .cancels = 1}},
        {.name = "WriteFailedWaitButCompleted",
         .outcome = Taking(300),
         .failWait = true,
         .lateCancel = true,
         .expect = {.ok = true, .bytes = 64, .elapsedMs = 300, .cancels = 0}},
        {.name = "WriteNoEventNothingStarted",
         .failEvent = true,
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 0, .cancels = 0}},
        {.name = "WriteUnplugged",
         .unplug = true,
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 0, .cancels = 0}},
        {.name = "ReadAtOnce",
         .isRead = true,
         .replies = {{Frame(0x11), 0}},
         .expect = {.ok = true, .bytes = 64, .elapsedMs = 0, .cancels = 0}},
        {.name = "ReadWithinWait",
         .isRead = true,
         .replies = {{Frame(0x11), 700}},
         .expect = {.ok = true, .bytes = 64, .elapsedMs = 700, .cancels = 0}},
        {.name = "ReadAtTheLimit",
         .isRead = true,
         .replies = {{Frame(0x11), 1000}},
         .expect = {.ok = true, .bytes = 64, .elapsedMs = 1000, .cancels = 0}},
        {.name = "ReadTimedOutIsEmptySuccess",
         .isRead = true,
         .expect = {.ok = true, .bytes = 0, .elapsedMs = 1000, .cancels = 1}},
        {.name = "ReadTooLateCancelled",
         .isRead = true,
         .replies = {{Frame(0x11), 1200}},
         .expect = {.ok = true, .bytes = 0, .elapsedMs = 1000, .cancels = 1}},
        {.name = "ReadFailedWaitCancelled",
         .isRead = true,
         .replies = {{Frame(0x11), 200}},
         .failWait = true,
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 0, .cancels = 1}},
        {.name = "ReadNoEvent",
         .isRead = true,
         .replies = {{Frame(0x11), 0}},
         .failEvent = true,
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 0, .cancels = 0}},
        {.name = "ReadUnplugged",
         .isRead = true,
         .replies = {{Frame(0x11), 0}},
         .unplug = true,
         .expect = {.ok = false, .bytes = 0, .elapsedMs = 0, .cancels = 0}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, Overlapped, ::testing::ValuesIn(OvCases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// A read cancelled after its time-out must not swallow the frame that comes later.
TEST_F(LinkTest, CancelledReadLeavesTheLateFrameForTheNext) {
    auto d = OpenLogger(DriverMode::OverlappedPipes);
    // 1200 ms lies beyond the first read's 1000 ms limit but well within the second's, which
    // begins at 1000 and needs only 200 more.
    d->steps.push_back(Step{WriteOutcome{}, {{Frame(0x66), 1200}}});
    const unsigned char command[64] = {0x01};
    ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);
    unsigned char buffer[64] = {};
    uint32_t done = 0;
    // The time-out is reported as success, so only the count of 0 tells that no frame came.
    ASSERT_TRUE(OverlappedIo(0, true, buffer, 64, &done, 1000));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(buffer[0], 0) << "the buffer is untouched by a cancelled read";
    ASSERT_TRUE(OverlappedIo(0, true, buffer, 64, &done, 1000));
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(buffer[0], 0x66);
}

}  // namespace
}  // namespace hxlink::test
