// Pipe names, open flags and interface classes per driver mode.
#include "link/common/driver_mode.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

struct OpenShapeCase {
    DriverMode mode;
    const char* writeSuffix;
    const char* readSuffix;
    uint32_t pipeFlags;
};

class OpenShape : public LinkTest, public ::testing::WithParamInterface<OpenShapeCase> {};

TEST_P(OpenShape, DeviceThenWritePipeThenReadPipe) {
    const OpenShapeCase& c = GetParam();
    Attach("logger0", c.mode);
    ASSERT_EQ(HxLinkKit_OpenDevice(0), 0);
    const std::string path = sim::SimBackend::DevicePathFor("logger0", c.mode);
    const std::vector<sim::OpenCall> calls = sim.OpenCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].path, path);
    EXPECT_EQ(calls[1].path, path + c.writeSuffix);
    EXPECT_EQ(calls[2].path, path + c.readSuffix);
    EXPECT_EQ(calls[0].flagsAndAttributes, kFileAttributeNormal);
    EXPECT_EQ(calls[1].flagsAndAttributes, c.pipeFlags);
    EXPECT_EQ(calls[2].flagsAndAttributes, c.pipeFlags);
    for (const sim::OpenCall& call : calls) {
        EXPECT_EQ(call.desiredAccess, kGenericRead | kGenericWrite) << call.path;
        EXPECT_EQ(call.shareMode, kFileShareRead | kFileShareWrite) << call.path;
        EXPECT_EQ(call.creationDisposition, kOpenExisting) << call.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Flavours, OpenShape,
                         ::testing::Values(OpenShapeCase{DriverMode::SynchronousPipes,
                                                         "\\if000pipe003", "\\if000pipe002", 0u},
                                           OpenShapeCase{DriverMode::OverlappedPipes, "\\PIPE03",
                                                         "\\PIPE02", kFileFlagOverlapped}));

struct NameCase {
    DriverMode mode;
    uint8_t interfaceNo;
    uint8_t pipeNo;
    const char* expected;
};

TEST(PipeNames, FormatPerFlavour) {
    const NameCase cases[] = {
        {DriverMode::SynchronousPipes, 0, 3, "P\\if000pipe003"},
        {DriverMode::SynchronousPipes, 0, 2, "P\\if000pipe002"},
        {DriverMode::SynchronousPipes, 12, 255, "P\\if012pipe255"},
        {DriverMode::OverlappedPipes, 0, 3, "P\\PIPE03"},
        {DriverMode::OverlappedPipes, 7, 2, "P\\PIPE02"},
        {DriverMode::OverlappedPipes, 0, 0xAB, "P\\PIPEAB"},
    };
    for (const NameCase& c : cases) {
        char out[64];
        ASSERT_TRUE(FormatPipeName(c.mode, c.interfaceNo, c.pipeNo, "P", out, sizeof out));
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(PipeNames, TooSmallBufferFailsEmpty) {
    char out[14];  // room for "P\if000pipe00" but not its last digit and terminator
    EXPECT_FALSE(FormatPipeName(DriverMode::SynchronousPipes, 0, 3, "P", out, sizeof out));
    EXPECT_STREQ(out, "");
    char exact[15];
    EXPECT_TRUE(FormatPipeName(DriverMode::SynchronousPipes, 0, 3, "P", exact, sizeof exact));
    EXPECT_STREQ(exact, "P\\if000pipe003");
}

// The device path is refused when this room is not left for a suffix, so no suffix may be longer.
TEST(PipeNames, NoSuffixIsLongerThanTheRoomKeptForIt) {
    size_t longest = 0;
    for (DriverMode mode : {DriverMode::SynchronousPipes, DriverMode::OverlappedPipes}) {
        for (unsigned interfaceNo = 0; interfaceNo < 256; ++interfaceNo) {
            for (unsigned pipeNo = 0; pipeNo < 256; ++pipeNo) {
                longest = std::max(longest, PipeSuffix(mode, static_cast<uint8_t>(pipeNo),
                                                       static_cast<uint8_t>(interfaceNo))
                                                .size());
            }
        }
    }
    EXPECT_EQ(longest, kMaxPipeSuffixLength);
}

TEST(DriverModes, NumbersAndClasses) {
    struct Case {
        int32_t number;
        DriverMode mode;
        bool overlapped;
        const Guid* guid;
    };
    const Case cases[] = {
        {0, DriverMode::Undecided, true, &kPrimaryInterfaceGuid},
        {1, DriverMode::SynchronousPipes, false, &kPrimaryInterfaceGuid},
        {2, DriverMode::OverlappedPipes, true, &kAlternateInterfaceGuid},
        {3, DriverMode::Undecided, true, &kPrimaryInterfaceGuid},
        {-1, DriverMode::Undecided, true, &kPrimaryInterfaceGuid},
    };
    for (const Case& c : cases) {
        const DriverMode mode = DriverModeFromNumber(c.number);
        EXPECT_EQ(mode, c.mode) << c.number;
        EXPECT_EQ(UsesOverlappedPipes(mode), c.overlapped) << c.number;
        EXPECT_TRUE(SameGuid(InterfaceGuid(mode), *c.guid)) << c.number;
    }
}

}  // namespace
}  // namespace hxlink::test
