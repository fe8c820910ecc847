// The connection table: what every slot holds after each way an open can end, closes, re-opens,
// and indices outside the table.
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

struct OpenCase {
    const char* name;
    DriverMode mode;
    std::vector<Endpoint> refused;
    int32_t index;
    int32_t expected;
    // Shows how far the open got: 0 when no logger has the index, 1 when the device refuses, 3
    // once both pipes were tried.
    size_t expectedOpenCalls;  // CreateFileA calls made by the open
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenOutcome : public LinkTest, public ::testing::WithParamInterface<OpenCase> {};

// The outcome is all or nothing: either three live handles, or three invalid ones and nothing
// open, even where only one pipe refused. Result -1 means the device did not open, -2 that a pipe
// did not.
TEST_P(OpenOutcome, SlotIsOpenOrClosedWithNothingLeftOver) {
    const OpenCase& c = GetParam();
    // Settles the mode without opening the slot, so the refusals set next affect only the tested
    // open, and the paths counted are its own.
    auto d = AttachAndDecide(c.mode);
    d->refused = c.refused;
    EXPECT_EQ(HxLinkKit_OpenDevice(c.index), c.expected);
    EXPECT_EQ(sim.OpenedPaths().size(), c.expectedOpenCalls);
    const DeviceSlot s = SlotSnapshot(c.index);
    if (c.expected == 0) {
        EXPECT_TRUE(IsOpenHandle(s.hDevice));
        EXPECT_TRUE(IsOpenHandle(s.hWritePipe));
        EXPECT_TRUE(IsOpenHandle(s.hReadPipe));
        EXPECT_EQ(sim.OpenHandleCount(), 3);
    } else {
        // A failed open stores the invalid value, not the 0 that a never-opened slot holds.
        EXPECT_EQ(s.hDevice, kInvalidHandle);
        EXPECT_EQ(s.hWritePipe, kInvalidHandle);
        EXPECT_EQ(s.hReadPipe, kInvalidHandle);
        EXPECT_EQ(sim.OpenHandleCount(), 0) << "what did open is closed again";
    }
    // Refusals must not move the library to the other flavour once the mode is decided.
    EXPECT_EQ(CurrentDriverMode(), static_cast<int32_t>(c.mode));
}

// In the row where only the write pipe refuses, device and read pipe do open, so two handles have
// to be closed again by the time -2 is returned.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenOutcome,
    ::testing::Values(
        OpenCase{"PrimaryOpens", DriverMode::SynchronousPipes, {}, 0, 0, 3},
        OpenCase{"AlternateOpens", DriverMode::OverlappedPipes, {}, 0, 0, 3},
        OpenCase{"DriverRefuses", DriverMode::SynchronousPipes, {Endpoint::Device}, 0, -1, 1},
        OpenCase{"NoLoggerAtIndex", DriverMode::SynchronousPipes, {}, 1, -1, 0},
        OpenCase{"WritePipeRefusesReadPipeStillTried",
                 DriverMode::SynchronousPipes,
                 {Endpoint::WritePipe},
                 0,
                 -2,
                 3},
        OpenCase{"ReadPipeRefuses", DriverMode::SynchronousPipes, {Endpoint::ReadPipe}, 0, -2, 3},
        OpenCase{"BothPipesRefuse",
                 DriverMode::OverlappedPipes,
                 {Endpoint::WritePipe, Endpoint::ReadPipe},
                 0,
                 -2,
                 3},
        OpenCase{"AlternateReadPipeRefuses",
                 DriverMode::OverlappedPipes,
                 {Endpoint::ReadPipe},
                 0,
                 -2,
                 3}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LinkTest, CloseOfNeverOpenedSlotClosesNothing) {
    OpenLogger(DriverMode::SynchronousPipes);
    // Checks the premise: a never-opened slot holds 0, which differs from the invalid value, so a
    // close has to recognise both as nothing to close.
    ASSERT_EQ(SlotSnapshot(5).hDevice, 0);
    HxLinkKit_CloseDevice(5);
    const DeviceSlot s = SlotSnapshot(5);
    EXPECT_EQ(s.hDevice, kInvalidHandle);
    EXPECT_EQ(s.hWritePipe, kInvalidHandle);
    EXPECT_EQ(s.hReadPipe, kInvalidHandle);
    EXPECT_EQ(sim.OpenHandleCount(), 3) << "slot 0's handles are untouched";
}

TEST_F(LinkTest, CloseTwiceIsHarmless) {
    OpenLogger(DriverMode::OverlappedPipes);
    HxLinkKit_CloseDevice(0);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
    HxLinkKit_CloseDevice(0);
    EXPECT_EQ(SlotSnapshot(0).hDevice, kInvalidHandle);
    EXPECT_EQ(HxLinkKit_OpenDevice(0), 0) << "a closed slot opens again";
}

TEST_F(LinkTest, ReopenWithoutCloseReleasesTheEarlierHandles) {
    OpenLogger(DriverMode::SynchronousPipes);
    const DeviceSlot first = SlotSnapshot(0);
    EXPECT_EQ(HxLinkKit_OpenDevice(0), 0);
    EXPECT_EQ(sim.OpenHandleCount(), 3) << "no handle of the first open is left behind";
    const DeviceSlot second = SlotSnapshot(0);
    // Relies on the simulation not handing out a closed handle's value again.
    EXPECT_NE(second.hDevice, first.hDevice);
    EXPECT_TRUE(IsOpenHandle(second.hReadPipe));
}

// The earlier handles are given up even though the new open fails, so a caller that gets -1 cannot
// go on using the old connection.
TEST_F(LinkTest, FailedReopenLeavesNothingOpen) {
    auto d = OpenLogger(DriverMode::SynchronousPipes);
    d->refused = {Endpoint::Device};
    EXPECT_EQ(HxLinkKit_OpenDevice(0), -1);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
    EXPECT_EQ(SlotSnapshot(0).hDevice, kInvalidHandle);
}

TEST_F(LinkTest, SlotsAreIndependent) {
    Attach("a", DriverMode::SynchronousPipes);
    Attach("b", DriverMode::SynchronousPipes);
    ASSERT_EQ(HxLinkKit_GetConnectNum(), 2);
    ASSERT_EQ(HxLinkKit_OpenDevice(0), 0);
    ASSERT_EQ(HxLinkKit_OpenDevice(1), 0);
    HxLinkKit_CloseDevice(0);
    // Two open slots hold 6 handles; closing slot 0 releases its 3 and leaves those of slot 1.
    EXPECT_EQ(sim.OpenHandleCount(), 3);
    EXPECT_TRUE(IsOpenHandle(SlotSnapshot(1).hWritePipe));
}

class OutsideTable : public LinkTest, public ::testing::WithParamInterface<int32_t> {};

// Slot 0 stays open throughout, so an index that strayed onto it would show up as an extra open, a
// changed handle count, a recorded write or a control call.
TEST_P(OutsideTable, ActsAsASlotThatIsNeverOpen) {
    const int32_t index = GetParam();
    auto d = OpenLogger(DriverMode::SynchronousPipes);
    const size_t opensBefore = sim.OpenedPaths().size();

    EXPECT_EQ(HxLinkKit_OpenDevice(index), -1);
    EXPECT_EQ(sim.OpenedPaths().size(), opensBefore);
    HxLinkKit_CloseDevice(index);
    EXPECT_EQ(sim.OpenHandleCount(), 3);

    const unsigned char frame[64] = {1};
    EXPECT_EQ(HxLinkKit_SndData(index, frame, 64), -1);
    EXPECT_TRUE(d->writes.empty());
    EXPECT_EQ(HxLinkKit_VendReq(index, 1), -1);
    EXPECT_TRUE(sim.ControlCalls().empty());

    unsigned char buffer[64] = {};
    uint32_t got = 99;
    MarkStart();
    // A bad index brings no early return: the receive waits as long as it does for a closed slot.
    EXPECT_EQ(HxLinkKit_RcvData(index, buffer, 2, &got, 0), -4);
    EXPECT_EQ(ElapsedMs(), 3000);

    const DeviceSlot slot0 = SlotSnapshot(0);
    EXPECT_TRUE(IsOpenHandle(slot0.hDevice));
    const DeviceSlot outside = SlotSnapshot(index);
    EXPECT_EQ(outside.hDevice, kInvalidHandle);
}

// The two extremes catch index arithmetic that would overflow ahead of a range check.
INSTANTIATE_TEST_SUITE_P(Indices, OutsideTable,
                         ::testing::Values(-1, 100, 101, INT32_MAX, INT32_MIN));

}  // namespace
}  // namespace hxlink::test

namespace hxlink::test {
namespace {

// Prepares three kinds of slot: untouched ones holding 0, slot 1 with handles from an open, and
// the last slot with invalid ones from a close. All must read 0 afterwards, so the attach has to
// write the table and not assume it is still zero.
TEST_F(LinkTest, ProcessAttachClearsEverySlot) {
    Attach("a", DriverMode::SynchronousPipes);
    Attach("b", DriverMode::SynchronousPipes);
    ASSERT_EQ(HxLinkKit_OpenDevice(1), 0);
    HxLinkKit_CloseDevice(kSlotCount - 1);
    OnProcessAttach();
    for (int32_t i = 0; i < kSlotCount; ++i) {
        const DeviceSlot s = SlotSnapshot(i);
        EXPECT_EQ(s.hDevice, 0) << i;
        EXPECT_EQ(s.hWritePipe, 0) << i;
        EXPECT_EQ(s.hReadPipe, 0) << i;
    }
}

}  // namespace
}  // namespace hxlink::test
