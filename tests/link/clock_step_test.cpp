// A time sync steps the wall clock while a receive runs: the receive must end exactly as it would
// have without the step. Each case steps the wall clock at a chosen moment of the call (during a
// read or during the pause between two reads) on the virtual clock.
#include <ostream>
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

constexpr int64_t kHour = 3'600'000;

struct WallStepAt {
    int64_t atMs;  // when the wall clock is stepped, from the start of the call
    int64_t byMs;  // by how much (negative: backwards)
};

// The outcome without any step, which the step must not change.
struct StepExpect {
    int32_t result;
    int64_t elapsedMs;
    uint8_t firstByte;
};

struct StepCase {
    const char* name;
    DriverMode mode;
    int64_t startOffsetMs = 0;        // where in its second the call starts
    std::vector<Reply> replies = {};  // what the logger sends after the frame written at the start
    WallStepAt step;
    StepExpect expect;
};

void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

const DriverMode P = DriverMode::SynchronousPipes;
const DriverMode A = DriverMode::OverlappedPipes;

// A zero frame at once and one a second later (nothing yet, twice), then the answer at 2 s.
std::vector<Reply> AnswerAfterTwoZeroFrames() {
    return {{Frame(0), 0}, {Frame(0), 1000}, {Frame(0x5C), 2000}};
}

std::vector<Reply> ZeroFramesEverySecond(int count) {
    std::vector<Reply> r;
    for (int i = 0; i < count; ++i) r.push_back(Reply{Frame(0), static_cast<uint32_t>(i) * 1000});
    return r;
}

class WallStep : public LinkTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(WallStep, NeitherCutsNorStretchesTheReceive) {
    const StepCase& c = GetParam();
    auto d = OpenLogger(c.mode);
    clock.Advance(c.startOffsetMs);
    d->steps.push_back(Step{WriteOutcome{}, c.replies});
    const unsigned char command[64] = {0x01};
    ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);

    MarkStart();
    const int64_t wallBefore = clock.WallMs();
    clock.StepWallAt(clock.NowMs() + c.step.atMs, c.step.byMs);
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 2, &got, 0), c.expect.result);
    EXPECT_EQ(ElapsedMs(), c.expect.elapsedMs);
    EXPECT_EQ(buffer[0], c.expect.firstByte);
    // The step happened, and within the call.
    EXPECT_LT(c.step.atMs, ElapsedMs());
    EXPECT_EQ(clock.WallMs() - wallBefore, ElapsedMs() + c.step.byMs);
    EXPECT_EQ(sim.PendingCount(), 0);
}

std::vector<StepCase> StepCases() {
    return {
        // Forwards by 2 s, as a time sync does: an answer that is on its way still counts.
        {.name = "Mode1ForwardDuringPause",
         .mode = P,
         .replies = AnswerAfterTwoZeroFrames(),
         .step = {.atMs = 500, .byMs = 2000},
         .expect = {.result = 0, .elapsedMs = 2000, .firstByte = 0x5C}},
        {.name = "Mode2ForwardDuringPause",
         .mode = A,
         .replies = AnswerAfterTwoZeroFrames(),
         .step = {.atMs = 500, .byMs = 2000},
         .expect = {.result = 0, .elapsedMs = 2000, .firstByte = 0x5C}},
        {.name = "Mode1ForwardDuringRead",
         .mode = P,
         .replies = {{Frame(0), 1000}, {Frame(0x5D), 2000}},
         .step = {.atMs = 500, .byMs = 2000},
         .expect = {.result = 0, .elapsedMs = 2000, .firstByte = 0x5D}},
        {.name = "Mode2ForwardDuringReadWait",
         .mode = A,
         .replies = {{Frame(0x5E), 1500}},
         .step = {.atMs = 500, .byMs = 2000},
         .expect = {.result = 0, .elapsedMs = 2000, .firstByte = 0x5E}},
        {.name = "Mode2ForwardLateInSecond",
         .mode = A,
         .startOffsetMs = 700,
         .replies = {{Frame(0x5F), 1500}},
         .step = {.atMs = 200, .byMs = 2000},
         .expect = {.result = 0, .elapsedMs = 2000, .firstByte = 0x5F}},
        // Backwards by an hour: a silent logger still ends the call after 3 s.
        {.name = "Mode2BackwardDuringReadWait",
         .mode = A,
         .step = {.atMs = 500, .byMs = -kHour},
         .expect = {.result = -4, .elapsedMs = 3000, .firstByte = 0}},
        {.name = "Mode2BackwardDuringPause",
         .mode = A,
         .step = {.atMs = 1500, .byMs = -kHour},
         .expect = {.result = -4, .elapsedMs = 3000, .firstByte = 0}},
        {.name = "Mode1BackwardDuringPause",
         .mode = P,
         .replies = ZeroFramesEverySecond(6),
         .step = {.atMs = 1500, .byMs = -kHour},
         .expect = {.result = -4, .elapsedMs = 3000, .firstByte = 0}},
        {.name = "Mode1BackwardDuringLastRead",
         .mode = P,
         .replies = {{Frame(0), 0}, {Frame(0), 1000}, {Frame(0), 2000}, {Frame(0), 3000}},
         .step = {.atMs = 2500, .byMs = -1500},
         .expect = {.result = -4, .elapsedMs = 3000, .firstByte = 0}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, WallStep, ::testing::ValuesIn(StepCases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The virtual clock's own promise: the wall clock steps alone, and only when its moment passes.
TEST(VirtualClockSteps, WallStepsAloneAndOnlyOnceItsMomentPasses) {
    hx::VirtualClock clock(10'000);
    clock.StepWallAt(10'500, -3000);
    clock.StepWallAt(12'000, 700);
    clock.SleepMs(499);
    EXPECT_EQ(clock.NowMs(), 10'499);
    EXPECT_EQ(clock.WallMs(), 10'499);
    clock.SleepMs(1);
    EXPECT_EQ(clock.NowMs(), 10'500);
    EXPECT_EQ(clock.WallMs(), 7'500);
    EXPECT_EQ(clock.WallSeconds(), 7);
    clock.AdvanceTo(9'000);  // never backwards
    EXPECT_EQ(clock.NowMs(), 10'500);
    clock.AdvanceTo(13'000);
    EXPECT_EQ(clock.WallMs(), 10'700);
    clock.StepWall(-20'000);
    EXPECT_EQ(clock.NowMs(), 13'000);
    EXPECT_EQ(clock.WallMs(), -9'300);
    EXPECT_EQ(clock.WallSeconds(), -10);  // whole seconds round down before 1970 too
}

}  // namespace
}  // namespace hxlink::test
