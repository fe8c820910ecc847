/*
 * Checks SendCpuReset by its result, its trace, the virtual time it takes and what the simulated
 * logger received. Each test attaches its loggers first, or none for the unplugged case, and then
 * sends the reset to the index in g_nFoundDevice. The fixture sets that index to 0, so
 * ProbeLoggers has to run first only where a test depends on the probe.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/sim_fixture.h"

namespace {

using hxtest::Summary;

class Restart : public hxtest::EngineOnSim {};

TEST_F(Restart, SendsOneFrameAndTracesInOrder) {
    auto model = Attach("name=a");
    EXPECT_EQ(hx::restart::kSent, SendCpuReset());
    // The unplugged case below ends at 500 ms, so that much passes before the open is tried; a
    // successful send takes 100 ms more.
    EXPECT_EQ(600, ElapsedMs());
    const std::vector<std::string> expected = {"CPU Reset Start", "USB Open", "dump:5",
                                               "USB Close"};
    EXPECT_EQ(expected, Summary(sys_.TraceMessages()));
    const auto got = model->Snapshot();
    ASSERT_EQ(1u, got.writes.size());
    // The frame always has the full 64 bytes, and all but bytes 0 and 6 must be zero.
    std::vector<uint8_t> frame(64, 0);
    frame[0] = 0xC2;
    frame[6] = 0x02;
    EXPECT_EQ(frame, got.writes[0].bytes);
    EXPECT_EQ(1, got.restarts);
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

TEST_F(Restart, UnpluggedLogger) {
    EXPECT_EQ(hx::restart::kOpenFailed, SendCpuReset());
    EXPECT_EQ(500, ElapsedMs());
    const std::vector<std::string> expected = {"CPU Reset Start", "USB Open Error"};
    EXPECT_EQ(expected, Summary(sys_.TraceMessages()));
    EXPECT_TRUE(dlg_.TakeWarnings().empty());
}

// The logger still answers the probe and is counted, then is gone when the reset tries to open it.
TEST_F(Restart, UnpluggedAfterTheProbe) {
    auto model = Attach("name=a,fault=unplug@probe");
    ASSERT_EQ(1, ProbeLoggers());
    sys_.ClearRecords();
    EXPECT_EQ(hx::restart::kOpenFailed, SendCpuReset());
    EXPECT_EQ(0, model->Snapshot().restarts);
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

TEST_F(Restart, RefusedFrame) {
    Attach("name=a,flavour=2,fault=refusecmd@restart");
    EXPECT_EQ(hx::restart::kSendFailed, SendCpuReset());
    const std::vector<std::string> expected = {"CPU Reset Start", "USB Open", "dump:5",
                                               "Send Error"};
    EXPECT_EQ(expected, Summary(sys_.TraceMessages()));
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

// Model 30 is not a target, so the probe settles on index 1. A reset that ignored the found index
// and used 0 would restart the wrong logger.
TEST_F(Restart, UsesTheFoundIndex) {
    auto other = Attach("name=a,model=30");
    auto target = Attach("name=b,model=26");
    ASSERT_EQ(1, ProbeLoggers());
    ASSERT_EQ(1, g_nFoundDevice);
    EXPECT_EQ(hx::restart::kSent, SendCpuReset());
    EXPECT_EQ(0, other->Snapshot().restarts);
    EXPECT_EQ(1, target->Snapshot().restarts);
}

}  // namespace
