// The texts filled in, and rows that fit the terminal: columns of UTF-8 text, cutting, the row's
// layout, the time left.
#include "station/display.h"

#include <gtest/gtest.h>

#include <string>

#include "res/resource.h"

namespace station {
namespace {

TEST(Texts, FormatFillsEachPlaceOnceInOrder) {
    struct Case {
        int id;
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        // An argument that holds a place's own mark is not filled in again.
        {IDS_STATION_TRACE_CUT,
         {"/d/a%sb", "t.trace"},
         "トレースを最後まで書き込めませんでした: /d/a%sb (t.trace)"},
        {IDS_STATION_LIST_COUNT, {"3", "2"}, "接続: 3台、うち書き込み対象のKP/KN-63 2台"},  // %d
        {IDS_STATION_TIME_LEFT, {}, "残り%d秒"},  // a place without its argument stays
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, Format(c.id, c.args)) << c.id;
}

TEST(TextFit, ColumnsOfText) {
    struct Case {
        std::string text;
        int columns;
    };
    const Case cases[] = {
        {"", 0},
        {"P12", 3},
        {"書込中", 6},     // wide characters take two columns each
        {"ＡＢ", 4},       // full-width forms
        {"ｱｲ", 2},         // half-width katakana
        {"e\xCC\x81", 1},  // e + combining acute
        {"bad\xff", 4},    // a byte that is not UTF-8 is shown escaped, one cell
        {"/tmp/{483828F9}/a", 17},
    };
    for (const Case& c : cases) EXPECT_EQ(c.columns, TextColumns(c.text)) << c.text;
}

TEST(TextFit, CutsWithoutSplittingAWideCharacter) {
    struct Case {
        std::string text;
        int columns;
        std::string fitted;
    };
    const Case cases[] = {
        {"P1 書込中", 9, "P1 書込中"},
        {"P1 書込中", 8, "P1 書込"},
        {"P1 書込中", 7, "P1 書込"},  // the third character would need columns 8 and 9
        {"P1 書込中", 3, "P1 "},
        {"P1 書込中", 0, ""},
        {"abc", 10, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fitted, FitColumns(c.text, c.columns)) << c.text << " in " << c.columns;
        EXPECT_LE(TextColumns(FitColumns(c.text, c.columns)), c.columns);
    }
}

TEST(RowText, PausesLeft) {
    EXPECT_EQ(2000 + 20 * 255 + 600, PausesLeftMs(0, 256));  // block 0's 2 s still to come
    EXPECT_EQ(20 * 255 + 600, PausesLeftMs(1, 256));         // not an average over the 2 s
    EXPECT_EQ(20 * 6 + 600, PausesLeftMs(250, 256));
    EXPECT_EQ(600, PausesLeftMs(256, 256));  // the restart's pauses
    EXPECT_EQ(600, PausesLeftMs(300, 256));
}

TEST(RowText, FitsEveryWidth) {
    RowView v;
    v.label = "P64";
    v.state = "書込中";
    v.progress = true;
    v.done = 128;
    v.total = 256;
    v.left = "残り3秒";
    EXPECT_EQ("P64 書込中 [###############...............] 128/256 残り3秒", RowText(v, 200));
    EXPECT_EQ("P64 書込中 [#####.....] 128/256 残り3秒", RowText(v, 39));
    for (int columns = 0; columns <= 120; ++columns) {
        EXPECT_LE(TextColumns(RowText(v, columns)), columns) << columns;
    }
    // Without room for a bar of 5 cells the bar goes, then the rest is cut.
    EXPECT_EQ("P64 書込中 128/256 残り3秒", RowText(v, 33));
    EXPECT_EQ("P64 書込中 128/2", RowText(v, 16));
    RowView probing;
    probing.label = "P1";
    probing.state = "確認中";
    EXPECT_EQ("P1 確認中", RowText(probing, 40));
    EXPECT_EQ("P1 確", RowText(probing, 6));
}

}  // namespace
}  // namespace station
