// The vendor request: control code and input bytes per flavour, and where it is refused.
#include "link/vendor_request.h"

#include <ostream>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// One row of the table: the driver mode and request number that go in, and the control code and
// input bytes that must reach the driver.
struct VendCase {
    const char* name;
    DriverMode mode;
    int32_t request;
    uint32_t expectedCode;
    std::vector<uint8_t> expectedInput;
};

void PrintTo(const VendCase& c, std::ostream* os) {
    *os << c.name;
}

// The first driver mode takes a 16-byte input with the request in byte 0 and zeros after it.
std::vector<uint8_t> Mode1Input(uint8_t code) {
    std::vector<uint8_t> v(16, 0);
    v[0] = code;
    return v;
}
// Eight bytes in the order of a USB setup packet: request type, request, then three 16-bit
// little-endian values, of which only the last, the length 8, is not zero.
std::vector<uint8_t> SetupPacket(uint8_t code) {
    return {0xC0, code, 0, 0, 0, 0, 8, 0};
}

class VendorRequest : public LinkTest, public ::testing::WithParamInterface<VendCase> {};

TEST_P(VendorRequest, BytesOnTheDeviceHandle) {
    const VendCase& c = GetParam();
    auto d = OpenLogger(c.mode);
    EXPECT_EQ(HxLinkKit_VendReq(0, c.request), 0);
    const std::vector<sim::ControlCall> calls = sim.ControlCalls();
    // An ASSERT, because the lines below index calls[0].
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].devicePath, sim::SimBackend::DevicePathFor("logger0", c.mode));
    EXPECT_EQ(calls[0].code, c.expectedCode);
    EXPECT_EQ(calls[0].input, c.expectedInput);
    // Both modes offer 32 bytes of output, although their inputs differ in size (16 and 8).
    EXPECT_EQ(calls[0].outSize, 32u);
    EXPECT_TRUE(d->outputWasClear);
    EXPECT_TRUE(d->writes.empty()) << "nothing travels on a pipe";
}

const DriverMode P = DriverMode::SynchronousPipes;
const DriverMode A = DriverMode::OverlappedPipes;

// Only the low byte of the request travels: 0x1FF becomes 0xFF, -2 (0xFFFFFFFE) becomes 0xFE and
// 0x12345680 becomes 0x80. The rows for each mode share one control code whatever the request is.
INSTANTIATE_TEST_SUITE_P(
    Table, VendorRequest,
    ::testing::Values(VendCase{"Mode1Zero", P, 0, 0x22000C, Mode1Input(0)},
                      VendCase{"Mode1Code", P, 0x5A, 0x22000C, Mode1Input(0x5A)},
                      VendCase{"Mode1LowByteOnly", P, 0x1FF, 0x22000C, Mode1Input(0xFF)},
                      VendCase{"Mode1Negative", P, -2, 0x22000C, Mode1Input(0xFE)},
                      VendCase{"Mode2Zero", A, 0, 0x23004A, SetupPacket(0)},
                      VendCase{"Mode2Code", A, 0x5A, 0x23004A, SetupPacket(0x5A)},
                      VendCase{"Mode2LowByteOnly", A, 0x1FF, 0x23004A, SetupPacket(0xFF)},
                      VendCase{"Mode2HighBitsIgnored", A, 0x12345680, 0x23004A, SetupPacket(0x80)}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Calls the builder directly, without a logger: a mode that is not yet decided gets the same code
// and layout as OverlappedPipes.
TEST(VendorRequestLayout, UndecidedModeUsesSetupPacket) {
    const hxlink::VendorRequest r = BuildVendorRequest(DriverMode::Undecided, 0x1FF);
    EXPECT_EQ(r.ioctl, 0x23004Au);
    // Checked first because the next line reads eight bytes of input.
    ASSERT_EQ(r.inputSize, 8u);
    EXPECT_EQ(std::vector<uint8_t>(r.input, r.input + 8), SetupPacket(0xFF));
}

TEST_F(LinkTest, VendorRequestRefusedByDriver) {
    for (DriverMode f : {DriverMode::SynchronousPipes, DriverMode::OverlappedPipes}) {
        // Each pass starts afresh, so the second mode is not served by the library state or the
        // logger of the first.
        ResetLibrary();
        sim.DetachAll();
        auto d = OpenLogger(f);
        d->controlOk = false;
        EXPECT_EQ(HxLinkKit_VendReq(0, 0), -1);
        HxLinkKit_CloseDevice(0);
    }
}

// A slot that was open once and a slot that never was must fail alike, with -1 and without a
// control call reaching the driver.
TEST_F(LinkTest, VendorRequestOnClosedOrNeverOpenedSlotSendsNothing) {
    for (DriverMode f : {DriverMode::SynchronousPipes, DriverMode::OverlappedPipes}) {
        ResetLibrary();
        sim.DetachAll();
        OpenLogger(f);
        HxLinkKit_CloseDevice(0);
        EXPECT_EQ(HxLinkKit_VendReq(0, 0), -1);
        EXPECT_EQ(HxLinkKit_VendReq(7, 0), -1) << "slot 7 was never opened";
    }
    EXPECT_TRUE(sim.ControlCalls().empty());
}

// No logger is opened here, so no driver mode has been chosen yet; the request fails before
// anything is sent.
TEST_F(LinkTest, VendorRequestWhileUndecidedFails) {
    EXPECT_EQ(HxLinkKit_VendReq(0, 0), -1);
    EXPECT_TRUE(sim.ControlCalls().empty());
}

}  // namespace
}  // namespace hxlink::test
