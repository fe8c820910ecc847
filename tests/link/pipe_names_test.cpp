// Pipe names and open flags per driver flavour.
#include <string>
#include <vector>

#include "link/pipes.h"
#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// Checks that opening a logger makes three open calls in a fixed order, device first, then write
// pipe, then read pipe, and that pipe names are built correctly for both driver modes. The
// parameterised test drives the library's open call and compares what the simulated backend
// recorded; the plain tests call the formatter directly. Both spell the expected names out as
// literals, so a change of format shows up in each.
struct OpenShapeCase {
    Flavour flavour;
    const char* writeSuffix;
    const char* readSuffix;
    uint32_t pipeFlags;
};

class OpenShape : public LinkTest, public ::testing::WithParamInterface<OpenShapeCase> {};

TEST_P(OpenShape, DeviceThenWritePipeThenReadPipe) {
    const OpenShapeCase& c = GetParam();
    Attach("logger0", c.flavour);
    ASSERT_EQ(HxLinkKit_OpenDevice(0), 0);
    const std::string path = sim::SimBackend::DevicePathFor("logger0", c.flavour);
    const std::vector<sim::OpenCall> calls = sim.OpenCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].path, path);
    EXPECT_EQ(calls[1].path, path + c.writeSuffix);
    EXPECT_EQ(calls[2].path, path + c.readSuffix);
    // The device handle takes plain attributes under both flavours. Only the pipes follow the
    // flavour, so overlapped access for Alternate begins at the pipes.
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
                         ::testing::Values(OpenShapeCase{Flavour::Primary, "\\if000pipe003",
                                                         "\\if000pipe002", 0u},
                                           OpenShapeCase{Flavour::Alternate, "\\PIPE03", "\\PIPE02",
                                                         kFileFlagOverlapped}));

struct NameCase {
    DriverMode mode;
    uint8_t interfaceNo;
    uint8_t pipeNo;
    const char* expected;
};

TEST(PipeNames, FormatPerFlavour) {
    // Primary writes both numbers as three decimal digits: 12 and 255 give if012pipe255. Alternate
    // leaves the interface number out, so 7 and 2 give PIPE02, and writes the pipe number as two
    // upper-case hex digits.
    const NameCase cases[] = {
        {DriverMode::Primary, 0, 3, "P\\if000pipe003"},
        {DriverMode::Primary, 0, 2, "P\\if000pipe002"},
        {DriverMode::Primary, 12, 255, "P\\if012pipe255"},
        {DriverMode::Alternate, 0, 3, "P\\PIPE03"},
        {DriverMode::Alternate, 7, 2, "P\\PIPE02"},
        {DriverMode::Alternate, 0, 0xAB, "P\\PIPEAB"},
    };
    for (const NameCase& c : cases) {
        char out[64];
        ASSERT_TRUE(FormatPipeName(c.mode, c.interfaceNo, c.pipeNo, "P", out, sizeof out));
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(PipeNames, TooSmallBufferFailsEmpty) {
    char out[14];  // room for "P\if000pipe00" but not its last digit and terminator
    EXPECT_FALSE(FormatPipeName(DriverMode::Primary, 0, 3, "P", out, sizeof out));
    EXPECT_STREQ(out, "");
    // The name has 14 characters, so 15 bytes, terminator included, is the smallest size that
    // succeeds.
    char exact[15];
    EXPECT_TRUE(FormatPipeName(DriverMode::Primary, 0, 3, "P", exact, sizeof exact));
    EXPECT_STREQ(exact, "P\\if000pipe003");
}

}  // namespace
}  // namespace hxlink::test
