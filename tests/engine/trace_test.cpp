/*
 * Checks how trace records are built, and how TraceText and TraceHex send them through the system
 * layer's mailslot. The TraceRecord tests look at the raw bytes of one record, while the
 * TraceChannel tests send through a fake system that keeps the records and can be told to fail.
 * HexDump reuses that fixture to run a table of byte counts and expected lines. The channel sends
 * only while g_bTraceEnabled is set, so the fixture turns it on and TearDown turns it off again.
 */
#include "engine/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "link/clock.h"
#include "tests/engine/fake_system.h"

namespace {

using hxtest::U16;

class TraceChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        hx::SetClock(&clock_);
        hx::SetSystem(&sys_);
        g_bTraceEnabled = 1;
    }
    void TearDown() override {
        g_bTraceEnabled = 0;
        hx::SetSystem(nullptr);
        hx::SetClock(nullptr);
    }
    hx::VirtualClock clock_{1'700'000'123'456};
    hxtest::FakeSystem sys_;
};

// The time takes bytes 0 to 7, lowest byte first. The source follows as 64 UTF-16 units from byte
// 8, and the message starts at 8 + 2 * 64 = 136. Units are stored low byte first too, so U+3042
// appears as 42 30, and unused space in both texts is zero.
TEST(TraceRecord, LayoutOfTimeSourceAndMessage) {
    unsigned char record[hx::kTraceRecordSize];
    const std::u16string text = u"ab\u3042";
    hx::BuildTraceRecord(record, 0x0102030405060708, text.data(), 3);
    const uint8_t time[] = {8, 7, 6, 5, 4, 3, 2, 1};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(time[i], record[i]) << i;
    const std::string source = "KPKN-63Update";
    for (size_t i = 0; i < 64; ++i) {
        const int expected = i < source.size() ? source[i] : 0;
        EXPECT_EQ(expected, record[8 + 2 * i]) << "source char " << i;
        EXPECT_EQ(0, record[8 + 2 * i + 1]) << "source char " << i;
    }
    const uint8_t message[] = {'a', 0, 'b', 0, 0x42, 0x30};
    for (size_t i = 0; i < sizeof message; ++i) EXPECT_EQ(message[i], record[136 + i]) << i;
    for (size_t i = 136 + sizeof message; i < hx::kTraceRecordSize; ++i) {
        EXPECT_EQ(0, record[i]) << i;
    }
}

// The record has room for 80 units after byte 136, yet no more than 76 are stored, so the last
// four stay zero even for a text of 200. A negative length counts as an empty text.
TEST(TraceRecord, TextIsCutAt76Characters) {
    struct Case {
        int32_t length;
        size_t stored;
    };
    const Case cases[] = {{0, 0},   {1, 1},   {75, 75},  {76, 76},
                          {77, 76}, {80, 76}, {200, 76}, {-3, 0}};
    std::u16string text(200, u'x');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'A' + i % 26);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        unsigned char record[hx::kTraceRecordSize];
        // The record is filled with a non-zero byte first, so any place that BuildTraceRecord
        // fails to write shows up in the zero check below.
        std::fill(record, record + sizeof record, 0xEE);
        hx::BuildTraceRecord(record, -1, text.data(), c.length);
        const hx::TraceRecord e =
            hxtest::DecodeRecord(std::vector<uint8_t>(record, record + sizeof record));
        EXPECT_EQ(text.substr(0, c.stored), e.message);
        EXPECT_EQ(-1, e.timeStamp);
        for (size_t i = 136 + 2 * c.stored; i < hx::kTraceRecordSize; ++i) {
            ASSERT_EQ(0, record[i]) << i;
        }
    }
}

// Being switched off counts as success: both calls return 1 and the mailslot is not even opened.
TEST_F(TraceChannel, OffSendsNothing) {
    g_bTraceEnabled = 0;
    const unsigned char data[3] = {1, 2, 3};
    sys_.mailslotPresent = false;  // would give 0 if it were tried
    EXPECT_EQ(1, TraceText(u"x", 1));
    EXPECT_EQ(1, TraceHex(data, 3));
    EXPECT_EQ(0, sys_.MailslotOpens());
}

TEST_F(TraceChannel, OneRecordPerLineWithTheClocksSeconds) {
    EXPECT_EQ(1, TraceText(u"USB Open(0)", 11));
    const auto traces = sys_.Traces();
    ASSERT_EQ(1u, traces.size());
    // The clock stands at 1'700'000'123'456 ms; the record holds whole seconds, and the 456 ms are
    // dropped.
    EXPECT_EQ(1'700'000'123, traces[0].timeStamp);
    EXPECT_EQ(u"KPKN-63Update", traces[0].source);
    EXPECT_EQ(u"USB Open(0)", traces[0].message);
    EXPECT_EQ(296u, sys_.Records()[0].size());
    EXPECT_EQ(0, sys_.OpenMailslots());
}

TEST_F(TraceChannel, FailuresGiveZeroAndCloseTheSlot) {
    const unsigned char data[20] = {};
    sys_.mailslotPresent = false;
    EXPECT_EQ(0, TraceText(u"x", 1));
    EXPECT_EQ(0, TraceHex(data, 20));
    sys_.mailslotPresent = true;
    sys_.mailslotWriteFails = true;
    EXPECT_EQ(0, TraceText(u"x", 1));
    EXPECT_EQ(0, sys_.OpenMailslots());
    sys_.mailslotWriteFails = false;
    // A record is 296 bytes, so this limit cuts off just the last one. A short write must count as
    // a failure, and the slot must still be closed.
    sys_.mailslotWriteLimit = 295;
    EXPECT_EQ(0, TraceText(u"x", 1));
    EXPECT_EQ(0, TraceHex(data, 20));
    EXPECT_EQ(0, sys_.OpenMailslots());
}

// The count is kept apart from the data so that a row can pass one that differs from the buffer's
// size, such as -4 with four bytes.
struct HexCase {
    const char* name;
    std::vector<uint8_t> data;
    int32_t count;
    std::vector<std::string> lines;
};

// Byte i has the value i, so a skipped, repeated or swapped byte shows in the dump. Values wrap
// after 255.
std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

const std::string kLine0 = "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ";
const std::string kLine1 = "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f ";

// A line ends after 16 bytes, and the rest always goes out as a last line, even when it is empty.
// So 17 bytes give a full line and "10 ", 16 bytes give a full line and an empty one, and a count
// of zero or less gives a single empty line.
std::vector<HexCase> HexCases() {
    std::vector<std::string> frame64 = {kLine0, kLine1,
                                        "20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f ",
                                        "30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f ", ""};
    std::vector<std::string> block(8, std::string(48, ' '));
    for (size_t l = 0; l < 8; ++l) {
        block[l] = "";
        for (size_t b = 0; b < 16; ++b) block[l] += "ff ";
    }
    block.push_back("");
    return {
        {"twenty_bytes", Ramp(20), 20, {kLine0, "10 11 12 13 "}},
        {"sixteen_bytes_then_empty_line", Ramp(16), 16, {kLine0, ""}},
        {"seventeen_bytes", Ramp(17), 17, {kLine0, "10 "}},
        {"nothing", {}, 0, {""}},
        {"negative_count", Ramp(4), -4, {""}},
        {"lower_case_digits", {0xAB, 0xCD, 0xEF}, 3, {"ab cd ef "}},
        {"frame_of_64", Ramp(64), 64, frame64},
        {"block_of_128", std::vector<uint8_t>(128, 0xFF), 128, block},
    };
}

class HexDump : public TraceChannel, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexDump, SixteenBytesALine) {
    const HexCase& c = GetParam();
    // Each line is sent as a record of its own, so the messages are compared as a whole list,
    // which also checks their order and number.
    EXPECT_EQ(1, TraceHex(c.data.data(), c.count));
    std::vector<std::u16string> expected;
    for (const auto& l : c.lines) expected.push_back(U16(l));
    EXPECT_EQ(expected, sys_.TraceMessages());
}

INSTANTIATE_TEST_SUITE_P(Lines, HexDump, ::testing::ValuesIn(HexCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
