/*
 * Runs ProbeLoggers against simulated loggers and checks the number it returns, the index it
 * leaves in g_nFoundDevice, its trace and the virtual time it takes. The table in ProbeCases
 * drives one parameterised test: each row's loggers are attached in index order, the probe runs
 * once, and its trace is compared after Summary has folded the hex dumps. The ProbeDetails tests
 * cover what the table leaves out, namely an empty bus, the exact dump lines and the timing. The
 * EngineOnSim fixture supplies the clock, link backend and system layer, so loggers must be
 * attached before the probe is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/sim_fixture.h"

namespace {

using hxtest::Summary;

// One row of the table. The expected index is that of the target when exactly one logger counts,
// and -1 when none or several do.
struct ProbeCase {
    const char* name;
    std::vector<std::string> loggers;  // attached as a, b, c... (index order)
    int count;
    int32_t found;
    // Control requests recorded by the first logger alone. It has a default so that rows expecting
    // none can leave it out; designated initialisers must follow the order of the members, which
    // is why it stands before the trace in the rows.
    int vendorRequestsAtFirst = 0;
    std::vector<std::string> trace;
};

// A 64-byte frame dumps as four full lines and an empty one, so "dump:10" is the probe frame plus
// its answer, and "dump:5" a frame whose sending failed. Rows that expect just ok0 are loggers
// that answered but were not counted. After a send or receive error the trace has no "USB Close"
// line, though the test still requires that no handle stays open.
std::vector<ProbeCase> ProbeCases() {
    const std::vector<std::string> ok0 = {"USB Open(0)", "dump:10", "USB Close(0)"};
    // The first list is taken by value, so ok0 itself stays unchanged for the rows that follow.
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // clang-format off
    return {
        {.name = "one_model_26", .loggers = {"model=26"},
         .count = 1, .found = 0, .trace = join(ok0, {"Detect KP/KN-63 Count=1"})},
        {.name = "other_model_then_27", .loggers = {"model=30", "model=27"},
         .count = 1, .found = 1, .trace = join(ok0, {"This is not KP/KN-63", "USB Open(1)",
                                                     "dump:10", "USB Close(1)",
                                                     "Detect KP/KN-63 Count=1"})},
        {.name = "two_targets", .loggers = {"model=26", "model=27"},
         .count = 2, .found = -1, .trace = join(ok0, {"Detect KP/KN-63 Count=1", "USB Open(1)",
                                                      "dump:10", "USB Close(1)",
                                                      "Detect KP/KN-63 Count=2"})},
        {.name = "recording_logger_is_not_counted", .loggers = {"fault=status9"},
         .count = 0, .found = -1, .trace = ok0},
        {.name = "not_accepted_status", .loggers = {"fault=status15"},
         .count = 0, .found = -1, .trace = ok0},
        {.name = "wrong_code_echo", .loggers = {"fault=badcode"},
         .count = 0, .found = -1, .trace = ok0},
        {.name = "wrong_number_echo_gets_vendor_request", .loggers = {"fault=badnum"},
         .count = 0, .found = -1, .vendorRequestsAtFirst = 1, .trace = ok0},
        {.name = "wrong_number_and_code", .loggers = {"fault=badnum+badcode+status9"},
         .count = 0, .found = -1, .vendorRequestsAtFirst = 1, .trace = ok0},
        {.name = "model_28", .loggers = {"model=28"},
         .count = 0, .found = -1, .trace = join(ok0, {"This is not KP/KN-63"})},
        {.name = "no_answer_then_target", .loggers = {"fault=noanswer", "model=26"},
         .count = 1, .found = 1, .trace = {"USB Open(0)", "dump:10", "Recv Error(0)", "USB Open(1)",
                                           "dump:10", "USB Close(1)", "Detect KP/KN-63 Count=1"}},
        {.name = "no_answer_second_flavour", .loggers = {"flavour=2,fault=noanswer"},
         .count = 0, .found = -1, .trace = {"USB Open(0)", "dump:10", "Recv Error(0)"}},
        {.name = "short_answer", .loggers = {"fault=short:10"},
         .count = 0, .found = -1, .trace = {"USB Open(0)", "dump:10", "Recv Error(0)"}},
        {.name = "zero_frame_first_is_read_over", .loggers = {"fault=zerofirst"},
         .count = 1, .found = 0, .trace = join(ok0, {"Detect KP/KN-63 Count=1"})},
        {.name = "late_answer_within_deadline", .loggers = {"fault=late:1500"},
         .count = 1, .found = 0, .trace = join(ok0, {"Detect KP/KN-63 Count=1"})},
        {.name = "send_refused", .loggers = {"fault=refusecmd", "model=27"},
         .count = 1, .found = 1, .trace = {"USB Open(0)", "dump:5", "Send Error(0)", "USB Open(1)",
                                           "dump:10", "USB Close(1)", "Detect KP/KN-63 Count=1"}},
        {.name = "cannot_open", .loggers = {"fault=noopen", "model=27"},
         .count = 1, .found = 1, .trace = {"USB Open Error(0)", "USB Open(1)", "dump:10",
                                           "USB Close(1)", "Detect KP/KN-63 Count=1"}},
        {.name = "pipe_does_not_open", .loggers = {"fault=nopipe"},
         .count = 0, .found = -1, .trace = {"USB Open Error(0)"}},
        {.name = "target_between_failures",
         .loggers = {"fault=noopen", "model=26", "fault=status9"},
         .count = 1, .found = 1, .trace = {"USB Open Error(0)", "USB Open(1)", "dump:10",
                                           "USB Close(1)", "Detect KP/KN-63 Count=1", "USB Open(2)",
                                           "dump:10", "USB Close(2)"}},
    };
    // clang-format on
}

class Probe : public hxtest::EngineOnSim, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, CountsTargetsAndTracesEachStep) {
    const ProbeCase& c = GetParam();
    std::vector<std::shared_ptr<hxsim::LoggerModel>> models;
    // Names order the indices, so naming the loggers a, b, c in turn gives the first in the list
    // index 0, the second index 1, and so on.
    char name = 'a';
    for (const std::string& description : c.loggers) {
        models.push_back(Attach("name=" + std::string(1, name++) + "," + description));
    }
    // No row expects 42, so a probe that leaves the index untouched fails even where the right
    // answer is 0.
    g_nFoundDevice = 42;
    EXPECT_EQ(c.count, ProbeLoggers());
    EXPECT_EQ(c.found, g_nFoundDevice);
    EXPECT_EQ(c.trace, Summary(sys_.TraceMessages()));
    EXPECT_EQ(0, backend_.OpenHandleCount());
    // Every row lists at least one logger, which this access needs.
    EXPECT_EQ(static_cast<size_t>(c.vendorRequestsAtFirst), models[0]->Snapshot().controls.size());
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Loggers, Probe, ::testing::ValuesIn(ProbeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

class ProbeDetails : public hxtest::EngineOnSim {};

// With nothing attached the old index survives. That differs from a probe that finds loggers but
// no target, which sets the index to -1.
TEST_F(ProbeDetails, NoLoggerKeepsTheFoundIndex) {
    g_nFoundDevice = 3;
    EXPECT_EQ(0, ProbeLoggers());
    EXPECT_EQ(3, g_nFoundDevice);
    EXPECT_EQ(std::vector<std::string>{"connectNum=0"}, Summary(sys_.TraceMessages()));
}

TEST_F(ProbeDetails, DumpsTheProbeFrameAndTheAnswer) {
    auto model = Attach("name=a,model=27");
    EXPECT_EQ(1, ProbeLoggers());
    const auto m = sys_.TraceMessages();
    // One open line, five lines each for frame and answer, the close line and the count line make
    // 13. The check must stop the test when it fails, because the ranges below would run past the
    // end of a shorter list.
    ASSERT_EQ(13u, m.size());
    const std::u16string zeros = u"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    const std::vector<std::u16string> cmd = {u"58 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 ",
                                             zeros, zeros, zeros, u""};
    // The answer repeats the frame's bytes at offsets 0 and 6 and differs from it at offsets 2 and
    // 14. The empty last text is the line that follows a dump whose length is a multiple of 16.
    const std::vector<std::u16string> rsp = {u"58 00 06 00 00 00 01 00 00 00 00 00 00 00 36 00 ",
                                             zeros, zeros, zeros, u""};
    EXPECT_EQ(cmd, std::vector<std::u16string>(m.begin() + 1, m.begin() + 6));
    EXPECT_EQ(rsp, std::vector<std::u16string>(m.begin() + 6, m.begin() + 11));
    // The logger got exactly one 64-byte probe frame.
    const auto got = model->Snapshot();
    ASSERT_EQ(1u, got.writes.size());
    EXPECT_EQ(64u, got.writes[0].bytes.size());
}

// The logger's answer costs no virtual time, so the 100 ms are the probe's own pause.
TEST_F(ProbeDetails, PausesBeforeReading) {
    Attach("name=a");
    EXPECT_EQ(1, ProbeLoggers());
    EXPECT_EQ(100, ElapsedMs());
}

// Counted from a whole second S, the pause ends at S+0.1 and the first read at S+1.1. That second
// is not past S+2, so after a wait until S+2.1 another read runs to S+3.1, where S+3 is later than
// S+2 and the probe gives up. A clock that started within a second could change the total.
TEST_F(ProbeDetails, SilentLoggerHoldsTheProbeForTheDeadline) {
    Attach("name=a,flavour=2,fault=noanswer");
    EXPECT_EQ(0, ProbeLoggers());
    // 100 ms pause; reads of 1000 ms with 1000 ms between them until the clock's second is
    // later than the one the read began in plus 2 (the test clock starts on a whole second).
    EXPECT_EQ(100 + 1000 + 1000 + 1000, ElapsedMs());
}

}  // namespace
