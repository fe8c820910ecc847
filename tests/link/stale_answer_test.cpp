// A late answer of a failed attempt still waits for the host when the next attempt opens the
// logger: the next attempt must read its own answers, whichever driver flavour serves it.
#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// An answer to the write-block command numbered `number`; byte 63 marks which answer it is.
std::vector<uint8_t> Answer(uint16_t number, uint8_t mark) {
    std::vector<uint8_t> a(64, 0);
    a[0] = 0xD7;
    a[2] = 6;
    a[6] = static_cast<uint8_t>(number);
    a[7] = static_cast<uint8_t>(number >> 8);
    a[63] = mark;
    return a;
}

std::vector<unsigned char> Command(uint16_t number) {
    std::vector<unsigned char> f(64, 0);
    f[0] = 0xD7;
    f[6] = static_cast<unsigned char>(number);
    f[7] = static_cast<unsigned char>(number >> 8);
    return f;
}

constexpr uint8_t kLate = 0xEE;
constexpr uint8_t kFresh = 1;
// Later than a first-flavour read waits (5 s) and than a second-flavour receive of 0 s.
constexpr uint32_t kLateMs = 6000;

class StaleAnswer : public LinkTest, public ::testing::WithParamInterface<DriverMode> {};

TEST_P(StaleAnswer, SecondAttemptReadsItsOwnAnswersNotTheLateOne) {
    auto d = OpenLogger(GetParam());
    d->steps.push_back(Step{WriteOutcome{}, {Reply{Answer(100, kLate), kLateMs}}});
    d->steps.push_back(Step{WriteOutcome{}, {Reply{Answer(100, kFresh), 0}}});
    d->steps.push_back(Step{WriteOutcome{}, {Reply{Answer(101, kFresh), 0}}});

    // First attempt: the answer is not there in time.
    MarkStart();
    ASSERT_EQ(HxLinkKit_SndData(0, Command(100).data(), 64), 0);
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    EXPECT_EQ(HxLinkKit_RcvData(0, buffer, 0, &got, 0), -4);
    HxLinkKit_CloseDevice(0);

    // Second attempt, once the late answer has reached the logger's read pipe.
    ASSERT_EQ(HxLinkKit_OpenDevice(0), 0);
    if (ElapsedMs() < kLateMs) clock.Advance(kLateMs - ElapsedMs());
    for (uint16_t number : {uint16_t{100}, uint16_t{101}}) {
        ASSERT_EQ(HxLinkKit_SndData(0, Command(number).data(), 64), 0);
        unsigned char frame[64] = {};
        ASSERT_EQ(HxLinkKit_RcvData(0, frame, 2, &got, 0), 0) << "block number " << number;
        EXPECT_EQ(got, 64u);
        EXPECT_EQ(frame[6] | frame[7] << 8, number);
        EXPECT_EQ(frame[63], kFresh) << "block number " << number << " was given the late answer";
    }
    // Clearing only reads: the logger saw the three commands and nothing else.
    EXPECT_EQ(d->writes.size(), 3u);
    EXPECT_EQ(sim.PendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Flavours, StaleAnswer,
                         ::testing::Values(DriverMode::SynchronousPipes,
                                           DriverMode::OverlappedPipes),
                         [](const ::testing::TestParamInfo<DriverMode>& p) {
                             return p.param == DriverMode::SynchronousPipes ? std::string("first")
                                                                            : std::string("second");
                         });

}  // namespace
}  // namespace hxlink::test
