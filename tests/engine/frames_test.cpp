/*
 * Pins down the 64-byte command frames byte by byte, and the order in which a response to them is
 * tested. Frames are compared with sparse layouts in which an unlisted byte must be zero, so a
 * stray byte fails as surely as a wrong one. Fields wider than a byte are expected low byte first.
 * The write and response cases are tables fed to parameterized tests, and their names become test
 * names. One test works through the global dialog pointer and has to put it back.
 */
#include "engine/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/fake_system.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Bytes expected at an offset; every byte not named must be zero.
using Layout = std::vector<std::pair<size_t, Bytes>>;

// Spreads the layout over a zeroed frame and then compares every byte, going on after a difference
// so that one run shows all wrong offsets. Each entry must lie wholly within size; where two
// overlap, the later one counts.
void ExpectFrame(const unsigned char* frame, size_t size, const Layout& layout) {
    std::vector<int> expected(size, 0);
    for (const auto& [offset, bytes] : layout) {
        for (size_t i = 0; i < bytes.size(); ++i) expected[offset + i] = bytes[i];
    }
    for (size_t i = 0; i < size; ++i) {
        EXPECT_EQ(expected[i], frame[i]) << "byte " << i;
    }
}

std::array<unsigned char, 128> Block(uint8_t fill) {
    std::array<unsigned char, 128> b;
    b.fill(fill);
    return b;
}

// Bytes 0 to 127, each different, with the sum 127 * 128 / 2 = 8128.
std::array<unsigned char, 128> RampBlock() {
    std::array<unsigned char, 128> b;
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i);
    return b;
}

TEST(CommandFrames, ProbeAndRestartFramesAreZeroExceptCodeAndNumber) {
    unsigned char frame[64];
    // A byte the builder leaves alone shows up as 0xEE where 0 is expected. The fill is repeated
    // before the second build, as the zeros of the first frame would hide such a gap.
    std::memset(frame, 0xEE, sizeof frame);
    hx::BuildProbeCmd(frame);
    ExpectFrame(frame, 64, {{0, {0x58}}, {6, {0x01, 0x00}}});
    std::memset(frame, 0xEE, sizeof frame);
    hx::BuildRestartCmd(frame);
    ExpectFrame(frame, 64, {{0, {0xC2}}, {6, {0x02, 0x00}}});
}

TEST(CommandFrames, BlockChecksumSumsAllBytes) {
    // 128 * 255 = 32640, which needs more than one byte, so a sum kept in 8 bits would fail.
    EXPECT_EQ(32640u, hx::BlockChecksum(Block(0xFF).data()));
    EXPECT_EQ(0u, hx::BlockChecksum(Block(0x00).data()));
    // Here the last byte counts: a loop that stopped one short would give 8128 - 127 = 8001.
    EXPECT_EQ(8128u, hx::BlockChecksum(RampBlock().data()));
}

struct WriteCase {
    const char* name;
    int32_t index;
    hx::WriteCmdParams params;
    std::array<unsigned char, 128> block;
    Layout expected;
};

// The bytes within the larger values differ from each other, so a swapped byte order or a field at
// the wrong offset shows in the frame. Only the number of blocks varies, since it decides which
// index is the last.
hx::WriteCmdParams Params(int32_t total) {
    return {.valX = 0x08004000,
            .valY = 0x0A0B0C0D,
            .valE = 0x11223344,
            .valC = 12345,
            .versionNo = 0x0102,
            .imageLength = 300,
            .totalBlocks = total};
}

// In every case the number at offset 6 is index + 100, the address at 12 is valX + index * 128,
// and the sum of the block is at 24. What else is filled depends on the position: valE at 20 goes
// with index 0, the fields from 31 on with index totalBlocks - 1. Byte 28 is 1 for the first and
// the last block, byte 29 for the last alone.
std::vector<WriteCase> WriteCases() {
    const Bytes header{0xD7, 0, 0, 0, 0x02, 0x00};
    std::vector<WriteCase> cases;
    // The sum 32640 is 0x7F80, stored as 80 7F. Nothing is listed from 31 on, so the last block's
    // fields must be zero here.
    cases.push_back({.name = "first_of_three",
                     .index = 0,
                     .params = Params(3),
                     .block = Block(0xFF),
                     .expected = {{0, header},
                                  {6, {100, 0, 0xB4, 0}},
                                  {12, {0x00, 0x40, 0x00, 0x08}},
                                  {16, {0x80, 0, 0, 0}},
                                  {20, {0x44, 0x33, 0x22, 0x11}},
                                  {24, {0x80, 0x7F, 0, 0}},
                                  {28, {1, 0}}}});
    // Neither first nor last, so bytes 20 to 23 and everything from 28 on must stay zero. The
    // address is 0x08004000 + 128 = 0x08004080 and the sum 8128 = 0x1FC0.
    cases.push_back({.name = "middle_of_three",
                     .index = 1,
                     .params = Params(3),
                     .block = RampBlock(),
                     .expected = {{0, header},
                                  {6, {101, 0, 0xB4, 0}},
                                  {12, {0x80, 0x40, 0x00, 0x08}},
                                  {16, {0x80, 0, 0, 0}},
                                  {24, {0xC0, 0x1F, 0, 0}}}});
    // Index 2 of 3 is the last. The fields follow each other without padding, so the four-byte
    // ones start at odd offsets: 12345 = 0x3039 at 33, valY at 37, 300 = 0x012C at 41. The address
    // is 0x08004000 + 256 = 0x08004100.
    cases.push_back({.name = "last_of_three",
                     .index = 2,
                     .params = Params(3),
                     .block = Block(0x00),
                     .expected = {{0, header},
                                  {6, {102, 0, 0xB4, 0}},
                                  {12, {0x00, 0x41, 0x00, 0x08}},
                                  {16, {0x80, 0, 0, 0}},
                                  {28, {1, 1, 0}},
                                  {31, {0x02, 0x01}},
                                  {33, {0x39, 0x30, 0, 0}},
                                  {37, {0x0D, 0x0C, 0x0B, 0x0A}},
                                  {41, {0x2C, 0x01, 0, 0}}}});
    // First and last at once, so valE and the closing fields stand in the same frame.
    cases.push_back({.name = "single_block",
                     .index = 0,
                     .params = Params(1),
                     .block = Block(0x01),
                     .expected = {{0, header},
                                  {6, {100, 0, 0xB4, 0}},
                                  {12, {0x00, 0x40, 0x00, 0x08}},
                                  {16, {0x80, 0, 0, 0}},
                                  {20, {0x44, 0x33, 0x22, 0x11}},
                                  {24, {0x80, 0, 0, 0}},
                                  {28, {1, 1, 0}},
                                  {31, {0x02, 0x01}},
                                  {33, {0x39, 0x30, 0, 0}},
                                  {37, {0x0D, 0x0C, 0x0B, 0x0A}},
                                  {41, {0x2C, 0x01, 0, 0}}}});
    // Number and address wrap in their fields; negative values keep their bit patterns.
    hx::WriteCmdParams wrap = Params(70000);
    wrap.valX = -128;
    // 65436 + 100 = 65536 leaves 0 in the 16-bit number. The address is 65436 * 128 - 128 =
    // 8375680 = 0x007FCD80. With 70000 blocks this index is not the last, so no closing fields are
    // expected.
    cases.push_back({.name = "number_wraps_at_65536",
                     .index = 65436,
                     .params = wrap,
                     .block = Block(0x00),
                     .expected = {{0, header},
                                  {6, {0, 0, 0xB4, 0}},
                                  {12, {0x80, 0xCD, 0x7F, 0x00}},
                                  {16, {0x80, 0, 0, 0}}}});
    hx::WriteCmdParams negative = Params(2);
    negative.valX = -128;
    negative.valC = -1;
    negative.valY = INT32_MIN;
    // -128 + 1 * 128 = 0, which is why no address is listed at 12. -1 becomes four FF bytes, and
    // INT32_MIN, 0x80000000, becomes 00 00 00 80.
    cases.push_back({.name = "address_wraps_and_signed_values",
                     .index = 1,
                     .params = negative,
                     .block = Block(0x00),
                     .expected = {{0, header},
                                  {6, {101, 0, 0xB4, 0}},
                                  {16, {0x80, 0, 0, 0}},
                                  {28, {1, 1, 0}},
                                  {31, {0x02, 0x01}},
                                  {33, {0xFF, 0xFF, 0xFF, 0xFF}},
                                  {37, {0, 0, 0, 0x80}},
                                  {41, {0x2C, 0x01, 0, 0}}}});
    return cases;
}

class WriteCmdLayout : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteCmdLayout, FieldsAtTheirOffsets) {
    const WriteCase& c = GetParam();
    unsigned char frame[64];
    std::memset(frame, 0xEE, sizeof frame);  // the builder must clear what it does not set
    hx::BuildWriteCmdFrom(frame, c.index, c.block.data(), c.params);
    ExpectFrame(frame, 64, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Blocks, WriteCmdLayout, ::testing::ValuesIn(WriteCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The dialog-facing builder takes its values from the dialog object and turns the version text
// into a number for the last block only.
TEST(CommandFrames, BuildWriteCmdReadsTheDialog) {
    hxtest::FakeDialog dlg;
    dlg.versionText = u"2.05";
    dlg.valX = 0x1000;
    dlg.valY = 7;
    dlg.valE = 9;
    dlg.valC = 11;
    dlg.imageLength = 200;
    dlg.totalBlocks = 2;
    UpdateDialogData* saved = g_pMainDlg;
    g_pMainDlg = &dlg;
    const auto block = Block(0x02);
    unsigned char first[64];
    unsigned char last[64];
    hx::BuildWriteCmd(first, 0, block.data());
    hx::BuildWriteCmd(last, 1, block.data());
    // Put back before the checks and before dlg goes out of scope, or a later test would find a
    // pointer to a destroyed dialog.
    g_pMainDlg = saved;

    ExpectFrame(first, 64,
                {{0, {0xD7, 0, 0, 0, 2, 0, 100, 0, 0xB4, 0}},
                 {12, {0x00, 0x10, 0, 0}},
                 {16, {0x80, 0, 0, 0}},
                 {20, {9, 0, 0, 0}},
                 {24, {0x00, 0x01, 0, 0}},
                 {28, {1, 0}}});
    // "2.05" arrives as 205 at offset 31. The address is 0x1000 + 128 = 0x1080 and the sum 128 * 2
    // = 0x0100; valE, set to 9, must not appear.
    ExpectFrame(last, 64,
                {{0, {0xD7, 0, 0, 0, 2, 0, 101, 0, 0xB4, 0}},
                 {12, {0x80, 0x10, 0, 0}},
                 {16, {0x80, 0, 0, 0}},
                 {24, {0x00, 0x01, 0, 0}},
                 {28, {1, 1, 0}},
                 {31, {205, 0}},
                 {33, {11, 0, 0, 0}},
                 {37, {7, 0, 0, 0}},
                 {41, {200, 0, 0, 0}}});
}

struct RspCase {
    const char* name;
    // True: the response answers the write command for index 0, number 100; false: the probe,
    // number 1.
    bool writeBlock;
    Layout response;  // on a zeroed 64-byte buffer
    uint32_t bytesRead;
    hx::RspCheck expected;
};

// The tests run in the order number, size, code, status, error code. Several rows are wrong in
// more than one way, so that the earlier test has to win: a wrong number beats a short read, code
// and status. An empty read leaves number 0 in the zeroed buffer, so it fails on the number before
// its size is looked at.
std::vector<RspCase> RspCases() {
    using hx::RspCheck;
    // Code at 0, status at 2, number at 6. Status 6 passes; 9 and 15 are refused below.
    const Bytes okBlock{0xD7, 0, 6, 0, 0, 0, 100, 0};
    const Bytes okProbe{0x58, 0, 6, 0, 0, 0, 1, 0};
    return {
        {"accepted", true, {{0, okBlock}}, 64, RspCheck::Ok},
        {"number_checked_before_everything",
         true,
         {{0, {0x58, 0, 9, 0, 0, 0, 101, 0}}},
         10,
         RspCheck::NumberMismatch},
        {"empty_read_is_a_number_mismatch", true, {}, 0, RspCheck::NumberMismatch},
        {"short_read", true, {{0, okBlock}}, 10, RspCheck::SizeError},
        {"size_before_code", true, {{0, {0x58, 0, 6, 0, 0, 0, 100, 0}}}, 63, RspCheck::SizeError},
        {"code_before_status",
         true,
         {{0, {0x58, 0, 9, 0, 0, 0, 100, 0}}},
         64,
         RspCheck::CommandTypeError},
        {"status_before_error_code",
         true,
         {{0, {0xD7, 0, 15, 0, 0, 0, 100, 0}}, {12, {1, 0}}},
         64,
         RspCheck::StatusError},
        {"high_half_of_res_word_ignored",
         true,
         {{0, okBlock}, {12, {0, 0, 1, 0}}},
         64,
         RspCheck::Ok},
        {"error_code", true, {{0, okBlock}, {12, {1, 0, 0, 0}}}, 64, RspCheck::ErrorCode},
        {"error_code_high_byte", true, {{0, okBlock}, {12, {0, 1, 0, 0}}}, 64, RspCheck::ErrorCode},
        {"probe_ignores_error_code",
         false,
         {{0, okProbe}, {12, {1, 0, 0x34, 0}}},
         64,
         RspCheck::Ok},
        {"probe_status_9", false, {{0, {0x58, 0, 9, 0, 0, 0, 1, 0}}}, 64, RspCheck::StatusError},
    };
}

class ResponseTests : public ::testing::TestWithParam<RspCase> {};

TEST_P(ResponseTests, FirstFailingTestDecides) {
    const RspCase& c = GetParam();
    unsigned char cmd[64];
    if (c.writeBlock) {
        // CheckResponse gets the command too, so a real frame supplies the code and number that
        // the response has to repeat.
        hx::BuildWriteCmdFrom(cmd, 0, Block(0).data(), Params(3));
    } else {
        hx::BuildProbeCmd(cmd);
    }
    unsigned char rsp[64] = {};
    for (const auto& [offset, bytes] : c.response) {
        std::memcpy(rsp + offset, bytes.data(), bytes.size());
    }
    EXPECT_EQ(c.expected, hx::CheckResponse(cmd, rsp, c.bytesRead));
}

INSTANTIATE_TEST_SUITE_P(Order, ResponseTests, ::testing::ValuesIn(RspCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CommandFrames, ModelCodeIsBits17To23) {
    struct Case {
        Bytes resWord;
        uint32_t model;
    };
    // 0x34 in the third byte is 0x340000, and shifted right by 17 that is 26. 0x35 differs in bit
    // 16 alone and gives 26 as well; 0x01 in the fourth byte is bit 24, above the field, and gives
    // 0.
    const Case cases[] = {
        {{0, 0, 0x34, 0}, 26}, {{0, 0, 0x36, 0}, 27},           {{0, 0, 0x35, 0}, 26},
        {{0, 0, 0x38, 0}, 28}, {{0xFF, 0xFF, 0xFF, 0xFF}, 127}, {{0, 0, 0x80, 0}, 64},
        {{0, 0, 0, 0x01}, 0}};
    for (const Case& c : cases) {
        unsigned char rsp[64] = {};
        std::memcpy(rsp + 12, c.resWord.data(), 4);
        EXPECT_EQ(c.model, hx::ModelCode(rsp));
    }
}

}  // namespace
