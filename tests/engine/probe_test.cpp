#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.h"
#include "sim_fixture.h"

namespace {

using hxtest::Summary;

struct ProbeCase {
    const char* name;
    std::vector<std::string> loggers;  // attached as a, b, c... (index order)
    int count;
    int32_t found;
    std::vector<std::string> trace;
    int vendorRequestsAtFirst;
};

std::vector<ProbeCase> ProbeCases() {
    const std::vector<std::string> ok0 = {"USB Open(0)", "dump:10", "USB Close(0)"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    return {
        {"one_model_26", {"model=26"}, 1, 0, join(ok0, {"Detect KP/KN-63 Count=1"}), 0},
        {"other_model_then_27",
         {"model=30", "model=27"},
         1,
         1,
         join(ok0, {"This is not KP/KN-63", "USB Open(1)", "dump:10", "USB Close(1)",
                    "Detect KP/KN-63 Count=1"}),
         0},
        {"two_targets",
         {"model=26", "model=27"},
         2,
         -1,
         join(ok0, {"Detect KP/KN-63 Count=1", "USB Open(1)", "dump:10", "USB Close(1)",
                    "Detect KP/KN-63 Count=2"}),
         0},
        {"recording_logger_is_not_counted", {"fault=status9"}, 0, -1, ok0, 0},
        {"not_accepted_status", {"fault=status15"}, 0, -1, ok0, 0},
        {"wrong_code_echo", {"fault=badcode"}, 0, -1, ok0, 0},
        {"wrong_number_echo_gets_vendor_request", {"fault=badnum"}, 0, -1, ok0, 1},
        {"wrong_number_and_code", {"fault=badnum+badcode+status9"}, 0, -1, ok0, 1},
        {"model_28", {"model=28"}, 0, -1, join(ok0, {"This is not KP/KN-63"}), 0},
        {"no_answer_then_target",
         {"fault=noanswer", "model=26"},
         1,
         1,
         {"USB Open(0)", "dump:10", "Recv Error(0)", "USB Open(1)", "dump:10", "USB Close(1)",
          "Detect KP/KN-63 Count=1"},
         0},
        {"no_answer_second_flavour",
         {"flavour=2,fault=noanswer"},
         0,
         -1,
         {"USB Open(0)", "dump:10", "Recv Error(0)"},
         0},
        {"short_answer", {"fault=short:10"}, 0, -1, {"USB Open(0)", "dump:10", "Recv Error(0)"}, 0},
        {"zero_frame_first_is_read_over",
         {"fault=zerofirst"},
         1,
         0,
         join(ok0, {"Detect KP/KN-63 Count=1"}),
         0},
        {"late_answer_within_deadline",
         {"fault=late:1500"},
         1,
         0,
         join(ok0, {"Detect KP/KN-63 Count=1"}),
         0},
        {"send_refused",
         {"fault=refusecmd", "model=27"},
         1,
         1,
         {"USB Open(0)", "dump:5", "Send Error(0)", "USB Open(1)", "dump:10", "USB Close(1)",
          "Detect KP/KN-63 Count=1"},
         0},
        {"cannot_open",
         {"fault=noopen", "model=27"},
         1,
         1,
         {"USB Open Error(0)", "USB Open(1)", "dump:10", "USB Close(1)", "Detect KP/KN-63 Count=1"},
         0},
        {"pipe_does_not_open", {"fault=nopipe"}, 0, -1, {"USB Open Error(0)"}, 0},
        {"target_between_failures",
         {"fault=noopen", "model=26", "fault=status9"},
         1,
         1,
         {"USB Open Error(0)", "USB Open(1)", "dump:10", "USB Close(1)", "Detect KP/KN-63 Count=1",
          "USB Open(2)", "dump:10", "USB Close(2)"},
         0},
    };
}

class Probe : public hxtest::EngineOnSim, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, CountsTargetsAndTracesEachStep) {
    const ProbeCase& c = GetParam();
    std::vector<std::shared_ptr<hxsim::LoggerModel>> models;
    char name = 'a';
    for (const std::string& spec : c.loggers) {
        models.push_back(Attach("name=" + std::string(1, name++) + "," + spec));
    }
    g_nFoundDevice = 42;
    EXPECT_EQ(c.count, ProbeLoggers());
    EXPECT_EQ(c.found, g_nFoundDevice);
    EXPECT_EQ(c.trace, Summary(sys_.TraceMessages()));
    EXPECT_EQ(0, backend_.OpenHandleCount());
    EXPECT_EQ(static_cast<size_t>(c.vendorRequestsAtFirst), models[0]->Snapshot().controls.size());
}

INSTANTIATE_TEST_SUITE_P(Loggers, Probe, ::testing::ValuesIn(ProbeCases()),
                         [](const auto& p) { return std::string(p.param.name); });

class ProbeDetails : public hxtest::EngineOnSim {};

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
    ASSERT_EQ(13u, m.size());
    const std::u16string zeros = u"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ";
    const std::vector<std::u16string> cmd = {u"58 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 ",
                                             zeros, zeros, zeros, u""};
    const std::vector<std::u16string> rsp = {u"58 00 06 00 00 00 01 00 00 00 00 00 00 00 36 00 ",
                                             zeros, zeros, zeros, u""};
    EXPECT_EQ(cmd, std::vector<std::u16string>(m.begin() + 1, m.begin() + 6));
    EXPECT_EQ(rsp, std::vector<std::u16string>(m.begin() + 6, m.begin() + 11));
    // The logger got exactly one 64-byte probe frame.
    const auto got = model->Snapshot();
    ASSERT_EQ(1u, got.writes.size());
    EXPECT_EQ(64u, got.writes[0].bytes.size());
}

TEST_F(ProbeDetails, PausesBeforeReading) {
    Attach("name=a");
    EXPECT_EQ(1, ProbeLoggers());
    EXPECT_EQ(100, ElapsedMs());
}

TEST_F(ProbeDetails, SilentLoggerHoldsTheProbeForTheDeadline) {
    Attach("name=a,flavour=2,fault=noanswer");
    EXPECT_EQ(0, ProbeLoggers());
    // 100 ms pause; reads of 1000 ms with 1000 ms between them until the clock's second is
    // later than the one the read began in plus 2 (the test clock starts on a whole second).
    EXPECT_EQ(100 + 1000 + 1000 + 1000, ElapsedMs());
}

}  // namespace
