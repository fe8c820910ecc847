// A logger that answered after the host had given up: its late answer reaches the read pipe of
// the next attempt. That attempt must read its own answers, not the late one, with either driver
// flavour (synchronous pipes for the first, overlapped ones for the second).
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "link/HxLinkKit.h"
#include "link/library_state.h"
#include "tests/link/posix/test_logger.h"

namespace {

using hxtest::Bytes;
using hxtest::TestLogger;

Bytes WriteBlockCommand(uint16_t number) {
    Bytes f(64, 0);
    f[0] = 0xD7;
    f[6] = static_cast<uint8_t>(number);
    f[7] = static_cast<uint8_t>(number >> 8);
    return f;
}

// Answers every command frame at once (unless silent), echoing code and number; byte 63 tells
// a fresh answer (1) from the late one (0xEE).
Bytes Answer(const Bytes& command, uint8_t mark) {
    Bytes a(64, 0);
    a[0] = command[0];
    a[2] = 6;
    a[6] = command[6];
    a[7] = command[7];
    a[63] = mark;
    return a;
}

struct Read {
    int32_t result;
    uint32_t bytes;
    Bytes frame;
};

Read Receive(int32_t timeoutSec) {
    unsigned char buffer[64] = {};
    uint32_t got = 0;
    const int32_t r = HxLinkKit_RcvData(0, buffer, timeoutSec, &got, 0);
    return {r, got, Bytes(buffer, buffer + 64)};
}

uint16_t Number(const Bytes& frame) {
    return static_cast<uint16_t>(frame[6] | frame[7] << 8);
}

class StaleAnswer : public ::testing::TestWithParam<int> {};

TEST_P(StaleAnswer, SecondAttemptReadsItsOwnAnswersNotTheLateOne) {
    hxtest::TempRoot root;
    hxlink::ResetLibrary();
    std::atomic<bool> silent{true};
    TestLogger logger(root, GetParam(), "kp", [&silent](TestLogger& self, const Bytes& m) {
        if (m.size() == 64 && !silent) self.Reply(Answer(m, 1));
    });

    // First attempt: block 0 goes out, the answer does not come in time.
    ASSERT_EQ(HxLinkKit_OpenDevice(0), 0);
    const Bytes block0 = WriteBlockCommand(100);
    ASSERT_EQ(HxLinkKit_SndData(0, block0.data(), 64), 0);
    EXPECT_EQ(Receive(0).result, -4);
    HxLinkKit_CloseDevice(0);

    // Second attempt. The logger kept its late answer and hands it to the new read pipe as soon
    // as that is open, before the host writes anything.
    ASSERT_EQ(HxLinkKit_OpenDevice(0), 0);
    ASSERT_TRUE(logger.readPipe.WaitAccepted(2, 5000));
    ASSERT_TRUE(logger.readPipe.SendLatest(Answer(block0, 0xEE)));
    silent = false;

    for (uint16_t number : {uint16_t{100}, uint16_t{101}}) {
        const Bytes command = WriteBlockCommand(number);
        ASSERT_EQ(HxLinkKit_SndData(0, command.data(), 64), 0);
        const Read r = Receive(2);
        ASSERT_EQ(r.result, 0) << "block number " << number;
        EXPECT_EQ(r.bytes, 64u);
        EXPECT_EQ(Number(r.frame), number);
        EXPECT_EQ(r.frame[63], 1) << "block number " << number << " was given the late answer";
    }
    HxLinkKit_CloseDevice(0);
    // Nothing was written besides the three commands: clearing only reads.
    ASSERT_TRUE(logger.writePipe.WaitMessages(3, 5000));
    EXPECT_EQ(logger.writePipe.MessageCount(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Flavours, StaleAnswer, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return p.param == 1 ? std::string("first") : std::string("second");
                         });

}  // namespace
