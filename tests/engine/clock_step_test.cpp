// A time sync steps the wall clock during a transfer: the transfer must end as it would have
// without the step, while the trace's time stamps follow the wall clock.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/sim_fixture.h"

namespace {

using hxtest::Summary;

const std::u16string kImagePath = u"C:\\Kit\\GM-3hx_Firm.bin";
constexpr int64_t kHour = 3'600'000;

struct StepCase {
    const char* name;
    const char* fault;  // logger description fault text ("" none)
    int64_t stepAtMs;   // from the start of the transfer
    int64_t stepMs;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

struct Outcome {
    int result = 0;
    int32_t blocksDone = 0;
    int64_t elapsedMs = 0;
    std::vector<std::string> trace;
};

class TransferUnderWallStep : public hxtest::EngineOnSim,
                              public ::testing::WithParamInterface<std::tuple<StepCase, int>> {
  protected:
    // One transfer of three blocks from a whole second on, with the wall clock stepped by stepMs
    // at stepAtMs (no step when stepMs is 0).
    Outcome Run(int64_t stepAtMs, int64_t stepMs) {
        clock_.AdvanceTo((clock_.NowMs() / 1000 + 1) * 1000);
        sys_.ClearRecords();
        dlg_.blocksDone = 0;
        RestartStopwatch();
        if (stepMs != 0) clock_.StepWallAt(clock_.NowMs() + stepAtMs, stepMs);
        const int64_t wallStart = clock_.WallSeconds();
        Outcome o;
        o.result = WriteFirmware(kImagePath);
        o.blocksDone = dlg_.blocksDone.load();
        o.elapsedMs = ElapsedMs();
        o.trace = Summary(sys_.TraceMessages());
        // Time stamps are wall-clock time, step included.
        const auto records = sys_.Traces();
        EXPECT_FALSE(records.empty());
        if (!records.empty()) {
            EXPECT_EQ(records.front().timeStamp, wallStart);
            EXPECT_EQ(records.back().timeStamp, clock_.WallSeconds());
        }
        return o;
    }
};

TEST_P(TransferUnderWallStep, EndsAsWithoutTheStep) {
    const StepCase& c = std::get<0>(GetParam());
    const int flavour = std::get<1>(GetParam());
    std::string description = "name=a,flavour=" + std::to_string(flavour);
    if (c.fault[0] != '\0') description += std::string(",fault=") + c.fault;
    auto model = Attach(description);
    std::vector<uint8_t> image(3 * 128);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    sys_.PutFile(kImagePath, image);

    const Outcome calm = Run(0, 0);
    const int64_t wallBefore = clock_.WallMs() - clock_.NowMs();
    const Outcome stepped = Run(c.stepAtMs, c.stepMs);
    EXPECT_EQ(clock_.WallMs() - clock_.NowMs() - wallBefore, c.stepMs) << "the step happened";
    EXPECT_LT(c.stepAtMs, stepped.elapsedMs) << "within the transfer";

    EXPECT_EQ(stepped.result, calm.result);
    EXPECT_EQ(stepped.blocksDone, calm.blocksDone);
    EXPECT_EQ(stepped.elapsedMs, calm.elapsedMs);
    EXPECT_EQ(stepped.trace, calm.trace);
    if (calm.result == 0) {
        EXPECT_EQ(model->Snapshot().ImageBytes(), image);
    }
}

// Three blocks: block 0 is written at 0 ms and read after the 2000 ms pause; block 1 is written
// at about 2000 ms and its receive starts at about 2020 ms.
INSTANTIATE_TEST_SUITE_P(
    Steps, TransferUnderWallStep,
    ::testing::Combine(
        ::testing::Values(
            // The answer to block 1 comes 1.5 s late, behind a zero frame; the sync comes
            // meanwhile.
            StepCase{"forward_while_an_answer_is_late", "zerofirst@1+late:1500@1", 3000, 2000},
            StepCase{"backward_while_the_logger_is_silent", "noanswer@1", 3000, -kHour},
            StepCase{"forward_during_the_first_pause", "", 1000, 2000},
            StepCase{"backward_during_the_first_pause", "", 1000, -kHour}),
        ::testing::Values(1, 2)),
    [](const auto& p) {
        return std::string(std::get<0>(p.param).name) + "_flavour" +
               std::to_string(std::get<1>(p.param));
    });

}  // namespace
