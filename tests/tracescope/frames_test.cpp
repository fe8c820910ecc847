// The frame decoding the viewer explains frames with, checked against the frame layout written
// out byte by byte, against frames the engine builds, and against what the logger model kept.
#include "tracescope/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/frames.h"
#include "sim/model/logger_model.h"

namespace tracescope {
namespace {

using Frame = std::array<uint8_t, hx::kFrameSize>;

// A frame with the given bytes at the given offsets, zero elsewhere.
Frame Bytes(std::initializer_list<std::pair<size_t, uint8_t>> at) {
    Frame f{};
    for (const auto& [offset, value] : at) f[offset] = value;
    return f;
}

// The frame is written out by hand, not built by the engine, so a wrong offset shared by builder
// and decoder would still show here. The low byte comes first: 0x67, 0x01 at offset 6 read as
// 0x0167.
TEST(DecodeCommand, ReadsEachFieldAtItsOffset) {
    // Every field of the write-block frame set to a value of its own, little-endian.
    const Frame f = Bytes({{0, 0xD7},  {4, 0x02},  {6, 0x67},  {7, 0x01},  {8, 0xB4},  {12, 0x80},
                           {13, 0x81}, {14, 0x00}, {15, 0x00}, {16, 0x80}, {20, 0x5A}, {21, 0x5A},
                           {24, 0x34}, {25, 0x12}, {28, 1},    {29, 1},    {31, 0x02}, {32, 0x01},
                           {33, 0x4D}, {37, 0x34}, {38, 0x12}, {41, 0x0A}, {42, 0x02}});
    const hx::CommandFields c = hx::DecodeCommand(f.data());
    EXPECT_EQ(c.code, 0xD7);
    EXPECT_EQ(c.paramA, 2);
    EXPECT_EQ(c.dataMngNo, 0x0167);
    EXPECT_EQ(c.paramB, 180);
    EXPECT_EQ(c.address, 0x8180u);
    EXPECT_EQ(c.length, 128u);
    EXPECT_EQ(c.valE, 0x5A5Au);
    EXPECT_EQ(c.checksum, 0x1234u);
    EXPECT_EQ(c.boundaryFlag, 1);
    EXPECT_EQ(c.lastFlag, 1);
    EXPECT_EQ(c.versionNo, 0x0102);  // unaligned at 31: bytes 0x02, 0x01
    EXPECT_EQ(c.valC, 77u);
    EXPECT_EQ(c.valY, 0x1234u);
    // 0x0A at offset 41 and 0x02 at 42: 10 + 2 * 256 = 522.
    EXPECT_EQ(c.imageLength, 522u);
}

// The expected models follow from the upper half of the word with its lowest bit dropped: 0x34 is
// 52 and gives 26, 0x35 gives 26 too, and 0x01 leaves 0. The lower half is the error code, low
// byte first, so 0x34, 0x12 is 0x1234.
TEST(DecodeResponse, TellsModelErrorCodeAndEchoes) {
    struct Case {
        std::array<uint8_t, 4> word;  // bytes 12..15
        uint32_t model;
        uint16_t errorCode;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x34, 0x00}, 26, 0},  // model 26
        {{0x00, 0x00, 0x36, 0x00}, 27, 0},
        {{0x00, 0x00, 0x35, 0x00}, 26, 0},  // bit 16 is no part of the model
        {{0x00, 0x00, 0x38, 0x00}, 28, 0},
        {{0x00, 0x00, 0x01, 0x00}, 0, 0},  // only the low half is the error code
        {{0x01, 0x00, 0x00, 0x00}, 0, 1},
        {{0x34, 0x12, 0x00, 0x00}, 0, 0x1234},
    };
    for (const Case& c : cases) {
        // Code, status and number are the same in each case, so the word under test must not
        // disturb them.
        Frame f = Bytes({{0, 0x58}, {2, 9}, {6, 0x65}});
        for (size_t i = 0; i < 4; ++i) f[12 + i] = c.word[i];
        const hx::ResponseFields r = hx::DecodeResponse(f.data());
        EXPECT_EQ(r.code, 0x58);
        EXPECT_EQ(r.status, 9);
        EXPECT_EQ(r.dataMngNo, 0x65);
        EXPECT_EQ(r.modelCode, c.model) << int(c.word[2]);
        EXPECT_EQ(r.errorCode, c.errorCode) << int(c.word[0]);
    }
}

// Whole lines are compared, so wording and spacing count as part of the result.
TEST(DescribeFrames, SayWhatTheBytesMean) {
    const Frame restart = Bytes({{0, 0xC2}, {6, 2}});
    EXPECT_EQ(DescribeCommand(restart.data(), nullptr, -1), "-> restart no=2");
    const Frame probe = Bytes({{0, 0x58}, {6, 1}});
    EXPECT_EQ(DescribeCommand(probe.data(), nullptr, -1), "-> probe no=1");

    struct Case {
        Frame response;
        std::string line;
    };
    // Each answer is described against the probe sent with number 1. Where it does not match, the
    // line says what was sent: a write-block answer adds "(sent probe)", one numbered 3 adds
    // "(sent 1)". In the second case 0x3C is 60, which gives model 30, and a frame with no model
    // bits reads as model 0.
    const Case answers[] = {
        {Bytes({{0, 0x58}, {2, 6}, {6, 1}, {14, 0x34}}),
         "<- probe no=1 status=6 (acknowledged) model=26 (KP/KN-63)"},
        {Bytes({{0, 0x58}, {2, 6}, {6, 1}, {14, 0x3C}}),
         "<- probe no=1 status=6 (acknowledged) model=30 (not KP/KN-63)"},
        {Bytes({{0, 0x58}, {2, 9}, {6, 1}, {14, 0x34}}),
         "<- probe no=1 status=9 (recording) model=26 (KP/KN-63)"},
        {Bytes({{0, 0xD7}, {2, 15}, {6, 1}}),
         "<- write-block no=1 (sent probe) status=15 (not accepted) model=0 (not KP/KN-63)"},
        {Bytes({{0, 0x58}, {2, 7}, {6, 3}}),
         "<- probe no=3 (sent 1) status=7 (not recognised) model=0 (not KP/KN-63)"},
    };
    for (const Case& c : answers) {
        EXPECT_EQ(DescribeResponse(c.response.data(), probe.data()), c.line);
    }
}

// The engine builds the frames of a three-block image; the viewer reads back what went in.
TEST(DecodeCommand, ReadsBackWhatTheEngineBuilt) {
    // 300 bytes fill two blocks of 128 and 44 bytes of a third, which gives a first, a middle and
    // a last frame to check.
    const hx::WriteCmdParams p{.valX = 0x8000,
                               .valY = 0x1234,
                               .valE = 0x5A5A,
                               .valC = 77,
                               .versionNo = 102,
                               .imageLength = 300,
                               .totalBlocks = 3};
    for (int32_t i = 0; i < 3; ++i) {
        std::array<uint8_t, hx::kBlockSize> block{};
        // Starting at 0, 31 and 62, the blocks sum to 8128, 12096 and 16064, so a checksum taken
        // from the wrong block would not match.
        for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<uint8_t>(i * 31 + k);
        Frame f{};
        hx::BuildWriteCmdFrom(f.data(), i, block.data(), p);
        const hx::CommandFields c = hx::DecodeCommand(f.data());
        SCOPED_TRACE(i);
        EXPECT_EQ(c.code, hx::kCmdWriteBlock);
        // Numbers start at 100 for block 0, so the three frames carry 100, 101 and 102.
        EXPECT_EQ(c.dataMngNo, 100 + i);
        // The address moves on by one block each time: 0x8000, 0x8080, 0x8100.
        EXPECT_EQ(c.address, static_cast<uint32_t>(0x8000 + 128 * i));
        // Only the first frame carries valE; the others leave it zero.
        EXPECT_EQ(c.valE, i == 0 ? 0x5A5Au : 0u);
        EXPECT_EQ(c.checksum, hx::BlockChecksum(block.data()));
        // Set at both ends of the image and clear between them: 1, 0, 1 for the three blocks.
        EXPECT_EQ(c.boundaryFlag, i == 1 ? 0 : 1);
        EXPECT_EQ(c.lastFlag, i == 2 ? 1 : 0);
        // The version number and the image length travel in the last frame alone.
        EXPECT_EQ(c.versionNo, i == 2 ? 102 : 0);
        EXPECT_EQ(c.imageLength, i == 2 ? 300u : 0u);
        const std::string line = DescribeCommand(f.data(), block.data(), i);
        EXPECT_NE(line.find("(matches the block)"), std::string::npos) << line;
        // Flipping the lowest bit of one byte shifts the sum by exactly one while the frame keeps
        // the old checksum, so the description has to add up the block itself to notice.
        block[5] ^= 1;
        EXPECT_NE(DescribeCommand(f.data(), block.data(), i).find("(the block sums to"),
                  std::string::npos);
    }
}

// The logger model keeps the fields of what it read, and answers in frames the viewer reads.
TEST(DecodeCommand, AgreesWithTheLoggerModel) {
    // Here the decoder is held against a second reader of the same bytes, the model, which is
    // driven directly through OnWrite with no link or clock between. A default configuration
    // answers the probe as model 26.
    hxsim::LoggerModel model(hxsim::LoggerConfig{});
    std::vector<hxlink::sim::Reply> replies;
    Frame probe{};
    hx::BuildProbeCmd(probe.data());
    model.OnWrite(probe.data(), hx::kFrameSize, replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(hx::DecodeResponse(replies[0].bytes.data()).modelCode, 26u);

    // One block is first and last at once, so valE, both flags, the version number and the image
    // length all appear in a single frame. The address needs more than 16 bits and valC is
    // negative, so both readers must also agree on width and sign.
    const hx::WriteCmdParams p{.valX = 0x10000,
                               .valY = 0x7FFF,
                               .valE = 7,
                               .valC = -5,
                               .versionNo = 304,
                               .imageLength = 128,
                               .totalBlocks = 1};
    std::array<uint8_t, hx::kBlockSize> block;
    block.fill(0xFF);
    Frame f{};
    hx::BuildWriteCmdFrom(f.data(), 0, block.data(), p);
    // Drops the probe's answer, so the checks at the end can only see replies to the write.
    replies.clear();
    model.OnWrite(f.data(), hx::kFrameSize, replies);
    // The block goes out as a write of its own after its frame, and the snapshot is taken once the
    // model has had both.
    model.OnWrite(block.data(), hx::kBlockSize, replies);
    const hxsim::BlockFields seen = model.Snapshot().last;
    const hx::CommandFields c = hx::DecodeCommand(f.data());
    EXPECT_EQ(c.paramA, seen.paramA);
    EXPECT_EQ(c.dataMngNo, seen.dataMngNo);
    EXPECT_EQ(c.paramB, seen.paramB);
    EXPECT_EQ(c.address, seen.address);
    EXPECT_EQ(c.length, seen.length);
    EXPECT_EQ(c.valE, seen.valE);
    EXPECT_EQ(c.checksum, seen.checksum);
    EXPECT_EQ(c.checksum, 32640u);  // 128 bytes of 0xFF
    EXPECT_EQ(c.boundaryFlag, seen.boundaryFlag);
    EXPECT_EQ(c.lastFlag, seen.lastFlag);
    EXPECT_EQ(c.versionNo, seen.versionNo);
    EXPECT_EQ(c.valC, seen.valC);
    EXPECT_EQ(c.valY, seen.valY);
    EXPECT_EQ(c.imageLength, seen.imageLength);
    ASSERT_FALSE(replies.empty());
    // The last reply is the one that counts, however many the two writes produced. Its number 100
    // echoes block 0, and status 6 is the one described above as acknowledged.
    const hx::ResponseFields r = hx::DecodeResponse(replies.back().bytes.data());
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.dataMngNo, 100);
    EXPECT_EQ(r.errorCode, 0);
}

}  // namespace
}  // namespace tracescope
