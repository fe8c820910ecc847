// The logger model as the judge of the protocol: a correct update passes, and one wrong field of
// any frame is refused, counted and told in words.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/model/logger_description.h"
#include "sim/model/logger_model.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

constexpr uint32_t kLoad = 0x8000;
constexpr uint32_t kFirstValue = 0x5A5A;
constexpr uint32_t kValY = 0x1234;
constexpr uint32_t kValC = 77;
constexpr uint16_t kVersion = 102;
constexpr uint32_t kLength = 300;  // three blocks, the last one partial
// The constants above once more, as the text a logger is configured with; change one side alone
// and the correct update is refused. x, e and y are hex without a prefix, while c, version and
// length are decimal.
constexpr const char* kExpect = "x=8000,e=5a5a,y=1234,c=77,version=102,length=300";

// Writes the low width bytes of v, least significant byte first, so 0x1234 with width 2 becomes 34
// 12. The offset is not checked against the frame, and width must stay at 4 or below because a
// 32-bit value cannot be shifted further.
void Put(Bytes& f, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Adds up the whole vector, so for the last block the 0xFF padding counts as well as the image
// bytes.
uint32_t Sum(const Bytes& block) {
    uint32_t sum = 0;
    for (uint8_t b : block) sum += b;
    return sum;
}

// Written from the protocol's byte layout, independently of the updater's frame builder.
Bytes Command(uint8_t code, uint16_t number) {
    // Starting from zeros matters: the judge refuses a stray byte in the body, so whatever is not
    // set below has to be 0.
    Bytes f(64, 0);
    f[0] = code;
    Put(f, 6, number, 2);
    return f;
}

// Builds a full 128-byte block whatever the image length. Block 2 holds image bytes 256 to 299, so
// its first 44 bytes are data and the other 84 stay 0xFF.
Bytes Block(int i) {
    Bytes b(128, 0xFF);
    // The factor on i makes the blocks differ: their first bytes are 1, 38 and 75, so swapped
    // blocks would not look alike.
    for (uint32_t k = 0; k < 128 && i * 128 + k < kLength; ++k)
        b[k] = static_cast<uint8_t>(i * 37 + k * 11 + 1);
    return b;
}

// Fills the command that must come right before its block. Fields that belong to the first or the
// last block only are left zero elsewhere, because the judge refuses them on a middle block.
Bytes WriteCmd(int i, const Bytes& block) {
    Bytes f(64, 0);
    f[0] = 0xD7;
    Put(f, 4, 2, 2);
    // The commands are numbered 100, 101 and 102 in a series of their own, apart from the probe's
    // 1 and the restart's 2.
    Put(f, 6, 100 + static_cast<uint32_t>(i), 2);
    Put(f, 8, 180, 2);
    // Each block goes 128 bytes after the one before: 0x8000, 0x8080, 0x8100.
    Put(f, 12, kLoad + 128 * static_cast<uint32_t>(i), 4);
    Put(f, 16, 128, 4);
    if (i == 0) Put(f, 20, kFirstValue, 4);
    Put(f, 24, Sum(block), 4);
    const bool last = i == 2;
    // The flag is 1 on both ends of the transfer, so blocks 0, 1 and 2 carry 1, 0 and 1.
    f[28] = i == 0 || last ? 1 : 0;
    // Only the last command describes the image as a whole. These fields are packed without
    // alignment from byte 29 to byte 44, with byte 30 reserved, and everything from byte 45 on
    // must stay zero.
    if (last) {
        f[29] = 1;
        Put(f, 31, kVersion, 2);
        Put(f, 33, kValC, 4);
        Put(f, 37, kValY, 4);
        // This is the true length of 300, not the 384 bytes that three full blocks take up.
        Put(f, 41, kLength, 4);
    }
    return f;
}

// probe, write-block command and data block for blocks 0..2, restart: frames 1..8.
Writes GoodUpdate() {
    Writes w = {Command(0x58, 1)};
    for (int i = 0; i < 3; ++i) {
        const Bytes block = Block(i);
        w.push_back(WriteCmd(i, block));
        w.push_back(block);
    }
    w.push_back(Command(0xC2, 2));
    return w;
}

// What one run of the model leaves behind: its own account of the update, taken after the last
// write, and the replies it gave on the way.
struct Outcome {
    hxsim::Received got;
    std::vector<Bytes> answers;  // every reply, in order
};

// Plays the writes into a new model, so no state passes from one description or mutation to the
// next. An empty description configures a logger without expectations.
Outcome Feed(const Writes& writes, const std::string& description) {
    hxsim::LoggerConfig config;
    std::string error;
    // A function that returns a value cannot use ASSERT, so a description that fails to parse is
    // recorded as a failure and the run goes on.
    EXPECT_TRUE(hxsim::ParseLoggerDescription(description, &config, &error)) << error;
    hxsim::LoggerModel model(config);
    Outcome out;
    for (const Bytes& w : writes) {
        // Collected anew for each write and then appended, which keeps the answers in the order of
        // the frames that caused them.
        std::vector<hxlink::sim::Reply> replies;
        model.OnWrite(w.data(), static_cast<uint32_t>(w.size()), replies);
        for (auto& r : replies) out.answers.push_back(r.bytes);
    }
    out.got = model.Snapshot();
    return out;
}

TEST(ModelJudge, ACorrectUpdatePassesWithAndWithoutExpectations) {
    for (const char* description : {"", kExpect}) {
        SCOPED_TRACE(description);
        const Outcome out = Feed(GoodUpdate(), description);
        EXPECT_EQ(0, out.got.violations) << out.got.firstViolation;
        EXPECT_TRUE(out.got.CompleteUpdate());
        // Eight writes give four answers, because neither a write-block command nor the restart is
        // answered; a block's answer comes after its data.
        ASSERT_EQ(4u, out.answers.size());  // probe and three blocks
        for (const Bytes& a : out.answers) EXPECT_EQ(6, a[2]);
    }
}

// One way to spoil the correct update. The mutation works on the finished list of writes, so it
// can change a byte, resize a frame or remove one.
struct MutationCase {
    const char* name;
    std::function<void(Writes&)> mutate;
    int frame;          // the frame the first violation names
    const char* words;  // and what it says about it
    // Some errors still make a consistent update. A length of 299 also ends in the third block,
    // for example, so only a logger that was told 300 can refuse it.
    bool needsExpect;   // only caught when the logger is told what to expect
};

// The frame numbers count from 1, the indices from 0, so w[3] is frame 4. A changed data block is
// reported against its command, since that is where the checksum stands: w[4] is altered but frame
// 4 is named. Removing a write moves the later ones up: without w[4], the next command arrives as
// frame 5 and is refused there because a block was due, and without w[5] and w[6] the restart
// arrives as frame 6. A new case needs a unique name made of letters, digits and underscores.
std::vector<MutationCase> Mutations() {
    // Frame indices into GoodUpdate(): 0 probe, 1/3/5 commands, 2/4/6 blocks, 7 restart.
    return {
        {"probe_code", [](Writes& w) { w[0][0] = 0x59; }, 1, "byte 0 (code)", false},
        {"probe_reserved", [](Writes& w) { w[0][2] = 1; }, 1, "byte 2 (reserved)", false},
        {"probe_paramA", [](Writes& w) { w[0][4] = 2; }, 1, "bytes 4-5 (paramA)", false},
        {"probe_number", [](Writes& w) { w[0][6] = 2; }, 1, "bytes 6-7 (dataMngNo)", false},
        {"probe_paramB", [](Writes& w) { w[0][8] = 0xB4; }, 1, "bytes 8-9 (paramB)", false},
        {"probe_body", [](Writes& w) { w[0][63] = 1; }, 1, "byte 63 (body)", false},
        {"probe_length", [](Writes& w) { w[0].resize(63); }, 1, "63-byte write", false},
        {"cmd_reserved", [](Writes& w) { w[3][1] = 1; }, 4, "byte 1 (reserved)", false},
        {"cmd_paramA", [](Writes& w) { w[3][4] = 0; }, 4, "bytes 4-5 (paramA)", false},
        {"cmd_number_restarts", [](Writes& w) { w[3][6] = 100; }, 4, "bytes 6-7 (dataMngNo)",
         false},
        {"cmd_number_skips", [](Writes& w) { w[3][6] = 102; }, 4, "bytes 6-7 (dataMngNo)", false},
        {"cmd_paramB", [](Writes& w) { w[3][8] = 0; }, 4, "bytes 8-9 (paramB)", false},
        {"cmd_reserved_10", [](Writes& w) { w[3][11] = 1; }, 4, "byte 11 (reserved)", false},
        {"cmd_address_block_1", [](Writes& w) { w[3][12] ^= 1; }, 4, "bytes 12-15 (blockAddress)",
         false},
        {"cmd_address_block_0", [](Writes& w) { Put(w[1], 12, 0x4000, 4); }, 2,
         "bytes 12-15 (blockAddress)", true},
        {"cmd_length", [](Writes& w) { w[3][16] = 64; }, 4, "bytes 16-19 (blockLength)", false},
        {"cmd_first_value_everywhere", [](Writes& w) { Put(w[3], 20, kFirstValue, 4); }, 4,
         "bytes 20-23 (valE)", false},
        {"cmd_first_value_wrong", [](Writes& w) { Put(w[1], 20, 0x5A5B, 4); }, 2,
         "bytes 20-23 (valE)", true},
        {"cmd_first_value_missing", [](Writes& w) { Put(w[1], 20, 0, 4); }, 2, "bytes 20-23 (valE)",
         false},
        {"cmd_checksum", [](Writes& w) { w[3][24] ^= 1; }, 4, "bytes 24-27 (checksum)", false},
        {"block_changed", [](Writes& w) { w[4][100] ^= 0x80; }, 4, "bytes 24-27 (checksum)", false},
        {"boundary_on_middle_block", [](Writes& w) { w[3][28] = 1; }, 4, "byte 28 (boundaryFlag)",
         false},
        {"boundary_off_first_block", [](Writes& w) { w[1][28] = 0; }, 2, "byte 28 (boundaryFlag)",
         false},
        {"boundary_off_last_block", [](Writes& w) { w[5][28] = 0; }, 6, "byte 28 (boundaryFlag)",
         false},
        {"last_flag_on_first_block", [](Writes& w) { w[1][29] = 1; }, 2, "byte 29 (lastFlag)",
         true},
        {"last_flag_off_last_block", [](Writes& w) { w[5][29] = 0; }, 6, "byte 29 (lastFlag)",
         true},
        {"last_flag_not_boolean", [](Writes& w) { w[5][29] = 2; }, 6, "byte 29 (lastFlag)", false},
        {"reserved_30", [](Writes& w) { w[5][30] = 1; }, 6, "byte 30 (reserved)", false},
        {"version_on_middle_block", [](Writes& w) { Put(w[3], 31, kVersion, 2); }, 4,
         "bytes 31-32 (versionNo)", false},
        {"version_wrong", [](Writes& w) { Put(w[5], 31, 201, 2); }, 6, "bytes 31-32 (versionNo)",
         true},
        {"valC_on_middle_block", [](Writes& w) { Put(w[3], 33, kValC, 4); }, 4,
         "bytes 33-36 (valC)", false},
        {"valC_wrong", [](Writes& w) { Put(w[5], 33, kValY, 4); }, 6, "bytes 33-36 (valC)", true},
        {"valC_missing", [](Writes& w) { Put(w[5], 33, 0, 4); }, 6, "bytes 33-36 (valC)", false},
        {"valY_on_middle_block", [](Writes& w) { Put(w[3], 37, kValY, 4); }, 4,
         "bytes 37-40 (valY)", false},
        {"valY_wrong", [](Writes& w) { Put(w[5], 37, kValC, 4); }, 6, "bytes 37-40 (valY)", true},
        {"valY_missing", [](Writes& w) { Put(w[5], 37, 0, 4); }, 6, "bytes 37-40 (valY)", false},
        {"length_on_middle_block", [](Writes& w) { Put(w[3], 41, kLength, 4); }, 4,
         "bytes 41-44 (imageLength)", false},
        {"length_rounded_up", [](Writes& w) { Put(w[5], 41, 384, 4); }, 6,
         "bytes 41-44 (imageLength)", true},
        {"length_off_by_one", [](Writes& w) { Put(w[5], 41, kLength - 1, 4); }, 6,
         "bytes 41-44 (imageLength)", true},
        {"reserved_tail", [](Writes& w) { w[5][50] = 1; }, 6, "byte 50 (reserved)", false},
        {"reserved_last_byte", [](Writes& w) { w[1][63] = 1; }, 2, "byte 63 (reserved)", false},
        {"cmd_frame_too_long", [](Writes& w) { w[3].push_back(0); }, 4, "65-byte write", false},
        {"block_missing", [](Writes& w) { w.erase(w.begin() + 4); }, 5,
         "expected the 128-byte data block of the write-block command in frame 4", false},
        {"block_too_short", [](Writes& w) { w[4].resize(127); }, 5,
         "expected the 128-byte data block of the write-block command in frame 4", false},
        {"block_without_command", [](Writes& w) { w.erase(w.begin() + 3); }, 4,
         "no write-block command came before it", false},
        {"unknown_command", [](Writes& w) { w[7][0] = 0xC3; }, 8, "byte 0 (code)", false},
        {"restart_number", [](Writes& w) { w[7][6] = 1; }, 8, "bytes 6-7 (dataMngNo)", false},
        {"restart_body", [](Writes& w) { w[7][12] = 1; }, 8, "byte 12 (body)", false},
        {"restart_before_last_block", [](Writes& w) { w.erase(w.begin() + 5, w.begin() + 7); }, 6,
         "restart while block 2 of the transfer is still due", false},
    };
}

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const MutationCase& c, std::ostream* os) {
    *os << c.name;
}

class ModelJudgeMutations : public ::testing::TestWithParam<MutationCase> {};

TEST_P(ModelJudgeMutations, OneWrongFieldIsRefusedCountedAndNamed) {
    const MutationCase& c = GetParam();
    Writes writes = GoodUpdate();
    c.mutate(writes);
    // Every mutation runs against the strict logger, and those that break the protocol itself must
    // also be caught by one that was told nothing.
    for (const char* description : {kExpect, ""}) {
        if (c.needsExpect && description[0] == '\0') continue;
        SCOPED_TRACE(std::string("description: ") + description);
        const Outcome out = Feed(writes, description);
        // At least one rather than exactly one, as a refused frame can make the frames after it
        // wrong too. The checks below therefore look at the first violation.
        EXPECT_GE(out.got.violations, 1);
        EXPECT_FALSE(out.got.CompleteUpdate());
        // The space and bracket end the number, so "frame 1 (" cannot match a later frame such as
        // 10. The position 0 asked for below means that the text starts with it.
        const std::string prefix = "frame " + std::to_string(c.frame) + " (";
        EXPECT_EQ(0u, out.got.firstViolation.find(prefix)) << out.got.firstViolation;
        EXPECT_NE(std::string::npos, out.got.firstViolation.find(c.words))
            << out.got.firstViolation;
        // The logger refuses as it would refuse any command it does not accept: status 15.
        // (A wrong checksum is answered with an error code instead; the updater stops on both.)
        bool refused = false;
        // The size is tested first, so the bytes read after it exist. Status 6 counts as a refusal
        // only when bytes 12 and 13 hold an error code.
        for (const Bytes& a : out.answers)
            refused |= a.size() == 64 && (a[2] == 15 || (a[2] == 6 && (a[12] | a[13]) != 0));
        EXPECT_TRUE(refused);
    }
}

// The generator turns each case's name into the test's name, so a single mutation can be run by a
// filter.
INSTANTIATE_TEST_SUITE_P(EveryProtectedField, ModelJudgeMutations, ::testing::ValuesIn(Mutations()),
                         [](const auto& p) { return std::string(p.param.name); });

// The words of the first violation say which frame, which bytes, what was expected, what came.
TEST(ModelJudge, FirstViolationInWords) {
    Writes writes = GoodUpdate();
    // The later field is spoiled first. The message still begins with bytes 4-5, so the order
    // follows the frame's layout and not the order of these two lines.
    Put(writes[3], 8, 0, 2);
    writes[3][4] = 0;
    const Outcome out = Feed(writes, kExpect);
    EXPECT_EQ(
        "frame 4 (write-block command of block 1): bytes 4-5 (paramA): expected 2 (0x2), seen 0 "
        "(0x0) (and 1 more wrong field)",
        out.got.firstViolation);
    // The block was refused, so the transfer ends there: the next commands start over at 100.
    EXPECT_EQ(2, out.got.violations);
    ASSERT_GE(out.answers.size(), 2u);
    // Answers 0 and 1 belong to the probe and block 0, which makes answer 2 the refusal of block
    // 1. It carries that command's number, 101.
    EXPECT_EQ(15, out.answers[2][2]);
    EXPECT_EQ(101, out.answers[2][6]);
}

}  // namespace
