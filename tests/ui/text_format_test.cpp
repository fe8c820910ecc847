
/*
 * Pins down the exact results of the dialog's pure helpers, for message text, paths, progress
 * percentage and icon placement, with tables of inputs and expected values that need no window or
 * logger.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/text.h"
#include "ui/update_dlg.h"

namespace {

struct FormatCase {
    std::u16string format;
    int32_t value;
    std::u16string expected;
};

TEST(FormatTextTest, ReplacesTheFirstDecimalDirective) {
    // A doubled percent sign is consumed as a pair before any directive is looked for, so "%%d
    // then %d" with 1 keeps a literal "%d" and fills the second one. Other directives, a lone
    // trailing percent sign and a second "%d" stay as they are.
    const std::vector<FormatCase> cases = {
        {u"アップデート失敗(code=%d)", -101, u"アップデート失敗(code=-101)"},
        {u"アップデート失敗(code=%d)", -200, u"アップデート失敗(code=-200)"},
        {u"code=%d", 0, u"code=0"},
        {u"code=%d", 7, u"code=7"},
        {u"%d", INT32_MIN, u"-2147483648"},
        {u"%d", INT32_MAX, u"2147483647"},
        {u"100%% %d", 5, u"100% 5"},
        {u"%%d then %d", 1, u"%d then 1"},
        {u"no directive", 9, u"no directive"},
        {u"%d and %d", 3, u"3 and %d"},
        {u"%s %d", 3, u"%s 3"},
        {u"trailing %", 3, u"trailing %"},
        {u"", 3, u""},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(hx::FormatText(c.format, c.value), c.expected);
    }
}

TEST(JoinPathTest, OneBackslashBetween) {
    // The separator is a backslash even when the directory is written with forward slashes.
    EXPECT_EQ(hx::JoinPath(u"C:\\Kit", u"GM-3hx_Firm.bin"), u"C:\\Kit\\GM-3hx_Firm.bin");
    EXPECT_EQ(hx::JoinPath(u"/opt/kit", u"TraceScope"), u"/opt/kit\\TraceScope");
}

struct PositionCase {
    int32_t done;
    int32_t total;
    int expected;
};

// Division first in double precision, then * 100, truncated: 29/100 lands just below 29.
TEST(ProgressPositionTest, DivisionFirstThenTruncated) {
    // A total of 0 gives 0 instead of dividing. Truncation keeps 100 for a finished transfer: 1999
    // of 2000 is 99.95 and shows 99.
    const std::vector<PositionCase> cases = {
        {0, 0, 0},     {5, 0, 0},     {0, 3, 0},
        {1, 3, 33},    {2, 3, 66},    {29, 100, 28},
        {57, 100, 56}, {58, 100, 57}, {50, 100, 50},
        {99, 100, 99}, {1, 2, 50},    {1999, 2000, 99},
        {1, 1, 100},   {0, 1, 0},     {INT32_MAX - 1, INT32_MAX, 99},
    };
    for (const PositionCase& c : cases) {
        EXPECT_EQ(CKPKN63UpdateDlg::ProgressPosition(c.done, c.total), c.expected)
            << c.done << "/" << c.total;
    }
}

struct IconCase {
    int cw, ch, iw, ih, x, y;
};

TEST(IconOriginTest, CentredWithIntegerDivision) {
    // Each origin is (client - icon + 1) / 2, rounded toward zero: 100 and 32 give 69 / 2 = 34,
    // while 20 and 32 give -11 / 2 = -5, not -6.
    const std::vector<IconCase> cases = {
        {100, 60, 32, 32, 34, 14}, {101, 61, 32, 32, 35, 15},
        {32, 32, 32, 32, 0, 0},    {31, 31, 32, 32, 0, 0},  // (31 - 32 + 1) / 2
        {20, 10, 32, 32, -5, -10}, {0, 0, 16, 16, -7, -7},
    };
    for (const IconCase& c : cases) {
        // No case expects 1234, so an output that is left unwritten fails the check.
        int x = 1234, y = 1234;
        CKPKN63UpdateDlg::IconOrigin(c.cw, c.ch, c.iw, c.ih, &x, &y);
        EXPECT_EQ(x, c.x) << c.cw << "x" << c.ch;
        EXPECT_EQ(y, c.y) << c.cw << "x" << c.ch;
    }
}

}  // namespace
