/*
 * Checks how a raw trace record becomes one printable line: decoding the bytes, turning seconds
 * into a calendar time, and escaping text that a terminal could act on. MakeRecord supplies
 * well-formed records, and tests patch single bytes where they need odd ones. The time and text
 * helpers are tested on their own from tables, before FormatRecordLine is tested with its parts
 * combined.
 */
#include "tracescope/record.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>
#include <vector>

namespace tracescope {
namespace {

// A record laid out as the updater writes it.
std::vector<uint8_t> MakeRecord(int64_t time, const std::u16string& source,
                                const std::u16string& message) {
    // Zero filling gives each text shorter than its field a terminating zero unit; a text that
    // fills the field gets none, and a longer one is cut at the field's unit count.
    std::vector<uint8_t> r(hx::kTraceRecordSize, 0);
    const auto t = static_cast<uint64_t>(time);
    // Lowest byte first. The unsigned copy makes the shifts well defined for negative times: -1
    // becomes eight 0xFF bytes.
    for (size_t i = 0; i < 8; ++i) r[i] = static_cast<uint8_t>(t >> (8 * i));
    for (size_t i = 0; i < source.size() && i < hx::kTraceSourceUnits; ++i) {
        r[hx::kTraceSourceOffset + 2 * i] = static_cast<uint8_t>(source[i] & 0xFF);
        r[hx::kTraceSourceOffset + 2 * i + 1] = static_cast<uint8_t>(source[i] >> 8);
    }
    for (size_t i = 0; i < message.size() && i < hx::kTraceMessageUnits; ++i) {
        r[hx::kTraceMessageOffset + 2 * i] = static_cast<uint8_t>(message[i] & 0xFF);
        r[hx::kTraceMessageOffset + 2 * i + 1] = static_cast<uint8_t>(message[i] >> 8);
    }
    return r;
}

TEST(DecodeRecord, RejectsAnythingButOneWholeRecord) {
    // One byte larger than a record, so the buffer really holds every length tried, including the
    // one that is too long.
    const std::vector<uint8_t> big(hx::kTraceRecordSize + 1, 0);
    hx::TraceRecord out;
    for (const size_t length :
         {size_t{0}, size_t{1}, hx::kTraceRecordSize - 1, hx::kTraceRecordSize + 1}) {
        EXPECT_FALSE(hx::DecodeTraceRecord(big.data(), length, out)) << length;
    }
    EXPECT_FALSE(hx::DecodeTraceRecord(nullptr, hx::kTraceRecordSize, out));
    EXPECT_TRUE(hx::DecodeTraceRecord(big.data(), hx::kTraceRecordSize, out));
}

TEST(DecodeRecord, ReadsTheThreeFieldsAtTheirOffsets) {
    const auto r = MakeRecord(1797539401, u"KPKN-63Update", u"USB Open(0)");
    hx::TraceRecord out;
    ASSERT_TRUE(hx::DecodeTraceRecord(r.data(), r.size(), out));
    EXPECT_EQ(out.timeStamp, 1797539401);
    EXPECT_EQ(out.source, u"KPKN-63Update");
    EXPECT_EQ(out.message, u"USB Open(0)");
}

TEST(DecodeRecord, TimeIsSigned64BitLittleEndian) {
    struct Case {
        std::array<uint8_t, 8> bytes;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {{0x01, 0, 0, 0, 0, 0, 0, 0}, 1},
        {{0, 0, 0, 0, 0x01, 0, 0, 0}, int64_t{1} << 32},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0, 0, 0, 0, 0, 0, 0, 0x80}, INT64_MIN},
    };
    for (const auto& c : cases) {
        auto r = MakeRecord(0, u"", u"");
        // Overwrites the time field directly, so the expected values do not depend on MakeRecord's
        // own byte order. A 1 in byte 4 must read as 2^32.
        std::copy(c.bytes.begin(), c.bytes.end(), r.begin());
        hx::TraceRecord out;
        ASSERT_TRUE(hx::DecodeTraceRecord(r.data(), r.size(), out));
        EXPECT_EQ(out.timeStamp, c.expected);
    }
}

TEST(DecodeRecord, TextsEndAtTheFirstZeroUnitOrTheFieldEnd) {
    // Bytes after a zero unit are not part of the text.
    auto r = MakeRecord(0, u"AB", u"xy");
    // "AB" takes bytes 0 to 3 and its zero unit bytes 4 and 5, so this Z lies in the unit right
    // after the terminator. The Q lands in unit 4 of the message, two units past the zero that
    // ends "xy".
    r[hx::kTraceSourceOffset + 6] = 'Z';
    r[hx::kTraceMessageOffset + 8] = 'Q';
    hx::TraceRecord out;
    ASSERT_TRUE(hx::DecodeTraceRecord(r.data(), r.size(), out));
    EXPECT_EQ(out.source, u"AB");
    EXPECT_EQ(out.message, u"xy");

    // Fields filled to their last unit, with no zero at all, are read to the field end and no
    // further: the message does not run into the record end, the source not into the message.
    const std::u16string source64(64, u's');
    const std::u16string message80(80, u'm');
    r = MakeRecord(0, source64, message80);
    ASSERT_TRUE(hx::DecodeTraceRecord(r.data(), r.size(), out));
    EXPECT_EQ(out.source, source64);
    EXPECT_EQ(out.message, message80);
}

TEST(DecodeRecord, HighByteOfEachUnitComesSecond) {
    const auto r = MakeRecord(0, u"", u"\u30A2\u00E9");
    // Looking at the raw bytes first keeps MakeRecord and the decoder from agreeing on a swapped
    // order: U+30A2 is stored as A2, then 30.
    EXPECT_EQ(r[hx::kTraceMessageOffset], 0xA2);
    EXPECT_EQ(r[hx::kTraceMessageOffset + 1], 0x30);
    hx::TraceRecord out;
    ASSERT_TRUE(hx::DecodeTraceRecord(r.data(), r.size(), out));
    EXPECT_EQ(out.message, u"\u30A2\u00E9");
}

struct CivilCase {
    int64_t seconds;
    const char* text;
};

class UtcCivilTimeTest : public testing::TestWithParam<CivilCase> {};

TEST_P(UtcCivilTimeTest, FormatsTheUtcCalendarTime) {
    EXPECT_EQ(FormatCivilTime(UtcCivilTime(GetParam().seconds)), GetParam().text);
}

// -1 needs division that rounds down: it is second 86399 of the day before the epoch, not a
// negative time of day. The year 2000 has a 29 February, while 1900 and 2100 go from 28 February
// to 1 March.
INSTANTIATE_TEST_SUITE_P(Dates, UtcCivilTimeTest,
                         testing::Values(CivilCase{0, "1970-01-01 00:00:00"},
                                         CivilCase{-1, "1969-12-31 23:59:59"},
                                         CivilCase{951782400, "2000-02-29 00:00:00"},
                                         CivilCase{1709251199, "2024-02-29 23:59:59"},
                                         CivilCase{1797539401, "2026-12-17 20:30:01"},
                                         CivilCase{4107542400, "2100-03-01 00:00:00"},
                                         CivilCase{-2203891200, "1900-03-01 00:00:00"},
                                         CivilCase{-62135596800, "0001-01-01 00:00:00"},
                                         CivilCase{253402300799, "9999-12-31 23:59:59"}));

// The C library's broken-down time read as ours: the same calendar as our own UTC reckoning.
TEST(CivilTimeOf, AgreesWithTheCLibrarysUtcCalendar) {
    // The last value is 2099-12-31 23:59:59 and exceeds 2^31 - 1, so it needs a time_t wider than
    // 32 signed bits.
    for (const int64_t seconds :
         {int64_t{0}, int64_t{951782400}, int64_t{1700000000}, int64_t{4102444799}}) {
        const auto t = static_cast<std::time_t>(seconds);
        const std::tm* tm = std::gmtime(&t);
        ASSERT_NE(tm, nullptr) << seconds;
        // std::tm counts years from 1900 and months from 0, so the texts match only if CivilTimeOf
        // adjusts both.
        EXPECT_EQ(FormatCivilTime(CivilTimeOf(*tm)), FormatCivilTime(UtcCivilTime(seconds)))
            << seconds;
    }
}

TEST(UtcCivilTime, ExtremeStampsStillGiveAValidTimeOfDay) {
    // INT64_MAX seconds is about 292 billion years, more than a 32-bit year can hold; the checks
    // cover ranges and leave the year out.
    for (const int64_t s : {INT64_MIN, INT64_MIN / 2, INT64_MAX / 2, INT64_MAX}) {
        const CivilTime t = UtcCivilTime(s);
        EXPECT_GE(t.month, 1);
        EXPECT_LE(t.month, 12);
        EXPECT_GE(t.day, 1);
        EXPECT_LE(t.day, 31);
        EXPECT_GE(t.hour, 0);
        EXPECT_LT(t.hour, 24);
        EXPECT_GE(t.second, 0);
        EXPECT_LT(t.second, 60);
    }
}

struct PrintableCase {
    std::u16string text;
    bool escapeBlanks;
    std::string expected;
};

class PrintableTextTest : public testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, GivesOneLineOfUtf8) {
    EXPECT_EQ(PrintableText(GetParam().text, GetParam().escapeBlanks), GetParam().expected);
}

// A backslash in the input is not escaped, so a typed \n and a real newline print alike. Blanks
// turn into \x20 only when escapeBlanks is set. The explicit length 3 in the last row keeps the
// zero unit, which would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTextTest,
    testing::Values(PrintableCase{u"Write Complete(i=5)", false, "Write Complete(i=5)"},
                    PrintableCase{u"d7 00 00 00 ", false, "d7 00 00 00 "},
                    PrintableCase{u"\u53D7\u4FE1\u30A8\u30E9\u30FC", false,
                                  "\xE5\x8F\x97\xE4\xBF\xA1\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC"},
                    PrintableCase{u"a\nb\rc\td", false, "a\\nb\\rc\\td"},
                    PrintableCase{u"\x1b[2J\x7f", false, "\\x1b[2J\\x7f"},
                    PrintableCase{u"C:\\kit", false, "C:\\kit"},
                    PrintableCase{u"two words", true, "two\\x20words"},
                    PrintableCase{u"two words", false, "two words"},
                    PrintableCase{u"\xD83D\xDE00", false,
                                  "\xF0\x9F\x98\x80"},                  // a pair: one character
                    PrintableCase{u"\xD800x", false, "\xEF\xBF\xBDx"},  // a lone half: U+FFFD
                    // C1 controls: U+009B is a one-character ESC [ to a terminal.
                    PrintableCase{u"\u009b2J", false, "\\x9b2J"},
                    PrintableCase{u"a\u0080b\u0085\u009f", true, "a\\x80b\\x85\\x9f"},
                    PrintableCase{u"\u00a0\u00e9", false, "\xC2\xA0\xC3\xA9"},  // not controls
                    PrintableCase{std::u16string(u"a\0b", 3), false, "a\\x00b"}));

TEST(PrintableBytes, EscapesControlsAndBytesThatAreNotUtf8) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // Literals are split after \x9b because a hex escape takes every hex digit that follows, here
    // the 2. Malformed sequences are escaped byte by byte, so a surrogate half of three bytes
    // yields three escapes.
    const std::vector<Case> cases = {
        {"/run/user/0/mailslot/TraceScope", "/run/user/0/mailslot/TraceScope"},
        {"\xE3\x81\x82 x", "\xE3\x81\x82 x"},   // U+3042 stays
        {"\x1b[2J\x7f\n", "\\x1b[2J\\x7f\\n"},  // C0 and DEL
        {"\xC2\x9b"
         "2J",
         "\\x9b2J"},  // U+009B, well-formed
        {"\x9b"
         "2J",
         "\\x9b2J"},                                   // a lone 0x9B byte
        {"caf\xE9", "caf\\xe9"},                       // Latin-1, not UTF-8
        {"\xC0\xAF", "\\xc0\\xaf"},                    // overlong '/'
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate half
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xE3\x81", "\\xe3\\x81"},                    // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(PrintableBytes(c.bytes), c.expected) << c.bytes;
}

TEST(FormatRecordLine, TimeSourceAndMessageSeparatedByOneBlank) {
    struct Case {
        hx::TraceRecord record;
        std::string expected;
    };
    // The records carry time 0, yet the expected lines show 2026: the printed time comes from this
    // argument and not from the record.
    const CivilTime t = UtcCivilTime(1797539401);
    const std::vector<Case> cases = {
        {{0, u"KPKN-63Update", u"USB Open(0)"}, "2026-12-17 20:30:01 KPKN-63Update USB Open(0)"},
        {{0, u"KPKN-63Update", u""}, "2026-12-17 20:30:01 KPKN-63Update "},
        {{0, u"", u"x"}, "2026-12-17 20:30:01 - x"},
        {{0, u"My App", u"a b"}, "2026-12-17 20:30:01 My\\x20App a b"},
    };
    // An empty source becomes a dash and its blanks become \x20, so the source stays one word;
    // message blanks are kept, and an empty message leaves the separating blank at the line end.
    for (const auto& c : cases) EXPECT_EQ(FormatRecordLine(c.record, t), c.expected);
}

}  // namespace
}  // namespace tracescope
