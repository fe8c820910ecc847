/*
 * Feeds hand-built frames straight into the logger model and checks its replies, its record of the
 * transfer and whether it is on the bus. Frames pass through the Write helper, which hands back
 * the replies to that one write and, if asked, whether the transfer itself failed; Snapshot then
 * shows what the model has kept. A write-block command has to be followed by its 128-byte block,
 * and the reply comes with the block. The presence tests add a virtual clock shared with the
 * model, so time moves only when a test advances it.
 */
#include "sim/model/logger_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/model/logger_description.h"

namespace {

using hxsim::FaultKind;
using hxsim::FaultScope;

// Direct use of the model: the answers a KP/KN-63 gives and what it keeps.
class Model : public ::testing::Test {
  protected:
    // A refused frame and a failed transfer are different things: the first shows in the replies,
    // the second only in failed. The flag is overwritten by each call that passes it.
    std::vector<hxlink::sim::Reply> Write(hxsim::LoggerModel& m, std::vector<uint8_t> bytes,
                                          bool* failed = nullptr) {
        std::vector<hxlink::sim::Reply> replies;
        const auto outcome = m.OnWrite(bytes.data(), static_cast<uint32_t>(bytes.size()), replies);
        if (failed != nullptr) *failed = outcome.fail;
        return replies;
    }
    // The write-block command for block index of a transfer whose last block is `last`
    // (image length 128 * last + 72), load address 0x1000, as a KP/KN-63 expects it.
    static std::vector<uint8_t> WriteCmd(int index, int last, uint32_t sum) {
        std::vector<uint8_t> f(64, 0);
        // Stores values least significant byte first, and captures the frame by reference so that
        // it fills the vector returned below.
        auto put = [&f](size_t at, uint32_t v, int width) {
            for (int i = 0; i < width; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        f[0] = 0xD7;
        put(4, 2, 2);
        put(6, 100 + static_cast<uint32_t>(index), 2);
        put(8, 180, 2);
        put(12, 0x1000 + 128 * static_cast<uint32_t>(index), 4);
        put(16, 128, 4);
        if (index == 0) put(20, 0x10, 4);
        // The sum is whatever the caller states and is not computed from a block, which lets a
        // test announce a wrong one.
        put(24, sum, 4);
        // With last 0 the only block is first and last at once, and then carries the fields of
        // both ends.
        f[28] = index == 0 || index == last ? 1 : 0;
        if (index == last) {
            f[29] = 1;
            put(31, 102, 2);
            put(33, 25, 4);
            put(37, 0x1F, 4);
            // The last block holds 72 image bytes, so last 1 gives a length of 200 and last 2
            // gives 328.
            put(41, 128 * static_cast<uint32_t>(last) + 72, 4);
        }
        return f;
    }
};

TEST_F(Model, ProbeAnswerCarriesTheModelCode) {
    hxsim::LoggerModel m({"a", 1, 27, {}, {}, {}});
    std::vector<uint8_t> probe(64, 0);
    probe[0] = 0x58;
    probe[6] = 1;
    const auto replies = Write(m, probe);
    ASSERT_EQ(1u, replies.size());
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 0x58;
    expected[2] = 6;
    expected[6] = 1;
    // The model number sits one bit up in this byte: 27 shifted left by 1 is 54, or 0x36. The
    // whole frame is compared, so every byte not set here must come back as 0.
    expected[14] = 0x36;
    EXPECT_EQ(expected, replies[0].bytes);
}

TEST_F(Model, BadChecksumIsCountedAndAnsweredWithAnErrorCode) {
    hxsim::LoggerModel m({"a", 1, 26, {}, {}, {}});
    // The announced sum cannot be judged yet, so the command passes without an answer and the
    // error shows up at the block.
    EXPECT_TRUE(Write(m, WriteCmd(0, 1, 5)).empty());
    const auto replies = Write(m, std::vector<uint8_t>(128, 1));  // sums to 128, not 5
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(1, replies[0].bytes[12]);
    const auto got = m.Snapshot();
    EXPECT_EQ(1, got.checksumErrors);
    EXPECT_FALSE(got.last.checksumOk);
    EXPECT_FALSE(got.CompleteUpdate());
}

TEST_F(Model, BlocksLandAtTheirAddressAndANewTransferStartsOver) {
    hxsim::LoggerModel m({"a", 1, 26, {}, {}, {}});
    // The sums match the data below: 128 ones make 128, and 128 twos make 256.
    Write(m, WriteCmd(0, 1, 128));
    Write(m, std::vector<uint8_t>(128, 1));
    Write(m, WriteCmd(1, 1, 256));
    Write(m, std::vector<uint8_t>(128, 2));
    std::vector<uint8_t> restart(64, 0);
    restart[0] = 0xC2;
    restart[6] = 2;
    EXPECT_TRUE(Write(m, restart).empty());
    auto got = m.Snapshot();
    EXPECT_TRUE(got.CompleteUpdate());
    // The image is cut to the announced 200 bytes, which drops the end of the second block. Bytes
    // 127 and 128 lie on either side of the seam between the blocks.
    ASSERT_EQ(200u, got.ImageBytes().size());
    EXPECT_EQ(1, got.ImageBytes()[127]);
    EXPECT_EQ(2, got.ImageBytes()[128]);

    // Block 0 after a finished update opens a second transfer. Its data has not come yet, so the
    // block count is back at 0 and the earlier success no longer counts.
    Write(m, WriteCmd(0, 1, 0));
    got = m.Snapshot();
    EXPECT_EQ(2, got.transfers);
    EXPECT_EQ(0, got.blocks);
    EXPECT_FALSE(got.CompleteUpdate());
}

TEST_F(Model, FaultAtOneBlockOnly) {
    hxsim::LoggerModel m({"a", 1, 26, {{FaultKind::RefuseBlock, FaultScope::Block, 1, 0}}, {}, {}});
    // Starts as true so that the first EXPECT_FALSE proves the flag was really written.
    bool failed = true;
    Write(m, WriteCmd(0, 2, 0), &failed);
    Write(m, std::vector<uint8_t>(128, 0), &failed);
    EXPECT_FALSE(failed);
    // The fault is scoped to block 1 and hits its data, not the command that announces it.
    Write(m, WriteCmd(1, 2, 0), &failed);
    EXPECT_FALSE(failed);
    Write(m, std::vector<uint8_t>(128, 0), &failed);
    EXPECT_TRUE(failed);
}

TEST_F(Model, UnpluggedAfterTheScopedBlock) {
    hxsim::LoggerModel m({"a", 1, 26, {{FaultKind::Unplug, FaultScope::Block, 0, 0}}, {}, {}});
    Write(m, WriteCmd(0, 2, 0));
    // The block named by the fault is still received and answered, and the logger stays present
    // until the next write fails.
    EXPECT_EQ(1u, Write(m, std::vector<uint8_t>(128, 0)).size());
    EXPECT_TRUE(m.Present());
    bool failed = false;
    Write(m, WriteCmd(1, 2, 0), &failed);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(m.Present());
    EXPECT_FALSE(m.AllowOpen(hxlink::sim::Endpoint::Device));
    // Clearing what was received also undoes the unplugging, so the same model can be used for
    // another run.
    m.ClearReceived();
    EXPECT_TRUE(m.Present());
}

// The presence plan on the model: its clock, what a restart and a fault do, a new logger.
class ModelPresence : public Model {
  protected:
    // The model gets a pointer to this clock. As a fixture member it outlives the models, which
    // are locals of the tests.
    hx::VirtualClock clock_{1000};
    static std::vector<uint8_t> Restart() {
        std::vector<uint8_t> f(64, 0);
        f[0] = 0xC2;
        f[6] = 2;
        return f;
    }
    hxsim::LoggerModel Make(const char* description) {
        hxsim::LoggerConfig cfg;
        std::string error;
        EXPECT_TRUE(hxsim::ParseLoggerDescription(description, &cfg, &error)) << error;
        return hxsim::LoggerModel(cfg, &clock_);
    }
};

TEST_F(ModelPresence, RestartTakesItOffTheBusAndBackWithWhatItReceived) {
    hxsim::LoggerModel m = Make("reboot=500");
    Write(m, WriteCmd(0, 0, 128));
    Write(m, std::vector<uint8_t>(128, 1));
    // Time passes between block and restart to tell the two apart: the 500 must count from the
    // restart. Counted from the block, the logger would already be back at the check after 499.
    clock_.Advance(40);
    Write(m, Restart());
    EXPECT_FALSE(m.Present());
    EXPECT_FALSE(m.AllowOpen(hxlink::sim::Endpoint::Device));
    bool failed = false;
    // While it restarts, a write fails as a transfer and is not answered with a refusal.
    Write(m, Restart(), &failed);
    EXPECT_TRUE(failed);
    clock_.Advance(499);
    EXPECT_FALSE(m.Present());
    clock_.Advance(1);
    EXPECT_TRUE(m.Present());
    EXPECT_TRUE(m.Snapshot().CompleteUpdate());
}

TEST_F(ModelPresence, ARefusedRestartLeavesItOnTheBus) {
    hxsim::LoggerModel m = Make("reboot=500");
    std::vector<uint8_t> restart = Restart();
    restart[6] = 9;  // not the restart's data management number
    Write(m, restart);
    EXPECT_TRUE(m.Present());
    EXPECT_EQ(1, m.Snapshot().violations);
}

TEST_F(ModelPresence, IdleTimeCountsFromTheLastFrame) {
    hxsim::LoggerModel m = Make("remove=300");
    // The frame at 200 moves the deadline from 300 to 500, so the logger is still there at 499 and
    // gone at 500.
    clock_.Advance(200);
    Write(m, WriteCmd(0, 1, 128));
    clock_.Advance(299);
    EXPECT_TRUE(m.Present());
    clock_.Advance(1);
    EXPECT_FALSE(m.Present());
}

TEST_F(ModelPresence, ANewLoggerAfterAnUnplugStartsWithNoTransferOpen) {
    hxsim::LoggerModel m = Make("fault=unplug@1,replug=100");
    Write(m, WriteCmd(0, 2, 128));
    Write(m, std::vector<uint8_t>(128, 1));
    Write(m, WriteCmd(1, 2, 128));
    Write(m, std::vector<uint8_t>(128, 1));
    // The fault strikes after block 1, so the logger can no longer be opened although no further
    // write was tried.
    EXPECT_FALSE(m.AllowOpen(hxlink::sim::Endpoint::Device));
    clock_.Advance(99);
    EXPECT_FALSE(m.Present());
    clock_.Advance(1);
    EXPECT_TRUE(m.Present());
    // Block 0 again is a new transfer, not block 2 of the old one.
    Write(m, WriteCmd(0, 2, 128));
    Write(m, std::vector<uint8_t>(128, 1));
    const auto got = m.Snapshot();
    EXPECT_EQ(0, got.violations) << got.firstViolation;
    // The transfer count runs on across the replugging, while the block count covers the current
    // transfer only.
    EXPECT_EQ(2, got.transfers);
    EXPECT_EQ(1, got.blocks);
}

TEST_F(ModelPresence, AttachedLateAndNotedOnce) {
    hxsim::LoggerModel m = Make("attach=250");
    std::vector<std::string> notes;
    m.SetObserver([&notes](const std::string& line) { notes.push_back(line); });
    EXPECT_FALSE(m.Present());
    clock_.Advance(250);
    EXPECT_TRUE(m.Present());
    // Asked a second time on purpose: the arrival must be noted once, not at each query.
    EXPECT_TRUE(m.Present());
    EXPECT_EQ(std::vector<std::string>{"attached"}, notes);
}

}  // namespace
