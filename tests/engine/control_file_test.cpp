#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/fake_system.h"

namespace {

using hxtest::U16;

const std::u16string kControlPath = u"C:\\Kit\\UpDateMng.txt";

struct FileCase {
    const char* name;
    std::string content;
    // A result of -2 does not stop the reading: the values that were found are still expected in
    // the members, and the missing one is expected as 0 or as an empty text.
    int result;  // 0 read, -2 a value missing (hx::control_file)
    std::u16string version;
    int32_t x, y, e, c;
};

// A complete file with one line replaced (or added at the end when the tag is new).
std::string With(const std::string& v, const std::string& x, const std::string& y,
                 const std::string& e, const std::string& c) {
    std::string s;
    for (const std::string* line : {&v, &x, &y, &e, &c}) {
        // An empty argument leaves its line out altogether, which is how the cases ending in
        // "_missing" are made.
        if (!line->empty()) s += *line + "\n";
    }
    return s;
}
// X, Y and E are read as hexadecimal with or without a prefix, C as decimal: "1f" gives 31, "0x10"
// gives 16 and "25" gives 25.
const std::string V = "#V# 1.02", X = "#X# 8004000", Y = "#Y# 1f", E = "#E# 0x10", C = "#C# 25";

std::vector<FileCase> FileCases() {
    const std::u16string ver = u"1.02";
    const int32_t x = 0x8004000, y = 0x1F, e = 0x10, c = 25;
    return {
        {"complete", With(V, X, Y, E, C), 0, ver, x, y, e, c},
        {"crlf", "#V# 1.02\r\n#X# 8004000\r\n#Y# 1f\r\n#E# 0x10\r\n#C# 25\r\n", 0, ver, x, y, e, c},
        {"any_order_comments_no_last_line_end",
         "; control file\n\n#C# 25\n#E# 0x10\n\n#Y# 1f\nremark\n#X# 8004000\n#V# 1.02", 0, ver, x,
         y, e, c},
        {"version_keeps_trailing_blanks", With("#V# 1.02  ", X, Y, E, C), 0, u"1.02  ", x, y, e, c},
        {"latin1_bytes_in_version", With("#V# 1.0\xE9", X, Y, E, C), 0, u"1.0\u00e9", x, y, e, c},
        {"byte_order_mark_is_skipped", "\xEF\xBB\xBF" + With(V, X, Y, E, C), 0, ver, x, y, e, c},
        {"byte_order_mark_before_a_comment", "\xEF\xBB\xBF; kit\r\n" + With(V, X, Y, E, C), 0, ver,
         x, y, e, c},
        {"indented_tag_is_a_comment", With("  #V# 9.99", X, Y, E, C) + V + "\n", 0, ver, x, y, e,
         c},
        {"long_version_line", With("#V# " + std::string(100000, 'v'), X, Y, E, C), 0,
         std::u16string(100000, u'v'), x, y, e, c},
        {"separator_of_any_kind", With("#V#:1.02", "#X#\t8004000", Y, E, C), 0, ver, x, y, e, c},
        {"blanks_before_number", With(V, X, "#Y#  \t 1f", E, C), 0, ver, x, y, e, c},
        {"signs_and_prefixes", With(V, "#X# -1", "#Y# +0X1F", "#E# 0x7fffffff", "#C# -25"), 0, ver,
         -1, 0x1F, 0x7FFFFFFF, -25},
        // The load address keeps its 32-bit pattern; the other hexadecimal values saturate.
        {"hex_high_values", With(V, "#X# FFFFFFFF", "#Y# 80000000", "#E# FFFFFFFF", C), 0, ver, -1,
         INT32_MAX, INT32_MAX, c},
        {"hex_high_address_pattern", With(V, "#X# 80000000", Y, E, C), 0, ver, INT32_MIN, y, e, c},
        {"hex_over_32_bits_saturates", With(V, X, "#Y# 100000000", "#E# -80000001", C), 0, ver, x,
         INT32_MAX, INT32_MIN, c},
        {"hex_negative_limits", With(V, "#X# -80000000", Y, "#E# -80000000", C), 0, ver, INT32_MIN,
         y, INT32_MIN, c},
        {"decimal_limits", With(V, X, Y, E, "#C# -2147483648"), 0, ver, x, y, e, INT32_MIN},
        {"junk_after_number", With(V, "#X# 12zz", Y, E, "#C# 12abc"), 0, ver, 0x12, y, e, 12},
        {"repeated_tag_last_wins", With(V, "#X# 10", Y, E, C) + "#X# 20\n", 0, ver, 0x20, y, e, c},
        {"overflow_replaced_by_later_line", With(V, "#X# 100000000", Y, E, C) + "#X# 5\n", 0, ver,
         5, y, e, c},
        {"second_tag_in_a_line_is_text", With(V, Y, "#E# 5", C, "#X# 77 #V#"), 0, ver, 0x77, y, 5,
         c},

        {"empty_file", "", -2, u"", 0, 0, 0, 0},
        {"binary", std::string("\x00\xFF\x01#\x00V#\x7F\x80\x00", 10), -2, u"", 0, 0, 0, 0},
        {"version_missing", With("", X, Y, E, C), -2, u"", x, y, e, c},
        {"x_missing", With(V, "", Y, E, C), -2, ver, 0, y, e, c},
        {"y_missing", With(V, X, "", E, C), -2, ver, x, 0, e, c},
        {"e_missing", With(V, X, Y, "", C), -2, ver, x, y, 0, c},
        {"c_missing", With(V, X, Y, E, ""), -2, ver, x, y, e, 0},
        {"version_tag_only", With("#V#", X, Y, E, C), -2, u"", x, y, e, c},
        {"version_tag_and_blank", With("#V# ", X, Y, E, C), -2, u"", x, y, e, c},
        {"later_empty_version_wins", With(V, X, Y, E, C) + "#V#\n", -2, u"", x, y, e, c},
        {"no_separator_loses_a_digit", With(V, "#X#1000", Y, E, C), -2, ver, 0, y, e, c},
        {"tag_inside_line_is_a_comment", With(V, "ab #X# 1000", Y, E, C), -2, ver, 0, y, e, c},
        {"only_tag_indented", With(V, " #X# 1000", Y, E, C), -2, ver, 0, y, e, c},
        {"byte_order_mark_later_in_the_file", With(V, X, Y, E, "\xEF\xBB\xBF#C# 25"), -2, ver, x, y,
         e, 0},
        {"lower_case_tag", With(V, "#x# 1000", Y, E, C), -2, ver, 0, y, e, c},
        {"zero_value", With(V, X, "#Y# 0x0", E, C), -2, ver, x, 0, e, c},
        {"zero_decimal", With(V, X, Y, E, "#C# 0"), -2, ver, x, y, e, 0},
        {"repeated_tag_last_is_zero", With(V, X, Y, E, C) + "#X# 0\n", -2, ver, 0, y, e, c},
        {"not_a_number", With(V, X, Y, E, "#C# abc"), -2, ver, x, y, e, 0},
        {"prefix_without_digits", With(V, "#X# 0x", Y, E, C), -2, ver, 0, y, e, c},
        {"hex_over_32_bits", With(V, "#X# 100000000", Y, E, C), -2, ver, 0, y, e, c},
        {"address_negative_over_32_bits", With(V, "#X# -80000001", Y, E, C), -2, ver, 0, y, e, c},
        {"decimal_over_32_bits", With(V, X, Y, E, "#C# 2147483648"), -2, ver, x, y, e, 0},
        {"decimal_far_over", With(V, X, Y, E, "#C# -99999999999999999999999"), -2, ver, x, y, e, 0},
    };
}

template <class Case>
class ControlFileCases : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { hx::SetSystem(&sys_); }
    // The global pointer would otherwise still refer to sys_, which is destroyed with the fixture.
    void TearDown() override { hx::SetSystem(nullptr); }
    hxtest::FakeSystem sys_;
};

using ControlFile = ControlFileCases<FileCase>;

TEST_P(ControlFile, ReadsTheFiveValues) {
    const FileCase& c = GetParam();
    sys_.PutFile(kControlPath, c.content);
    hxtest::FakeDialog dlg;
    dlg.versionText = u"old";
    dlg.valX = dlg.valY = dlg.valE = dlg.valC = 99;
    EXPECT_EQ(c.result, dlg.ReadUpDateMng());
    EXPECT_EQ(c.version, dlg.versionText);
    EXPECT_EQ(c.x, dlg.valX);
    EXPECT_EQ(c.y, dlg.valY);
    EXPECT_EQ(c.e, dlg.valE);
    EXPECT_EQ(c.c, dlg.valC);
    EXPECT_EQ(std::vector<std::u16string>{kControlPath}, sys_.ReadPaths());
}

INSTANTIATE_TEST_SUITE_P(Files, ControlFile, ::testing::ValuesIn(FileCases()),
                         [](const auto& p) { return std::string(p.param.name); });

struct HashCase {
    const char* name;
    std::string lines;  // added after a complete file
    int result;
    std::string hash;  // imageHash after reading
};

const std::string kHashLower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kHashUpper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
// A well-formed hash that differs from the other two, so the case with two lines shows which of
// them was kept.
const std::string kHashOther = std::string(64, '7');

// The hash line may be absent, which gives 0 and an empty hash. Once present it must hold exactly
// 64 hexadecimal digits: substr(1) leaves 63, an added "0" makes 65, and a trailing blank is not
// trimmed, although a version may keep its own. As with the other tags the last line decides, so a
// bad line after a good one clears the hash and gives -2.
std::vector<HashCase> HashCases() {
    return {
        {"no_line", "", 0, ""},
        {"lower_case", "#H# " + kHashLower + "\n", 0, kHashLower},
        {"upper_case_kept_in_lower_case", "#H# " + kHashUpper + "\r\n", 0, kHashLower},
        {"twice_last_wins", "#H# " + kHashOther + "\n#H# " + kHashLower + "\n", 0, kHashLower},
        {"malformed_then_good", "#H# 12\n#H# " + kHashLower + "\n", 0, kHashLower},
        {"good_then_malformed", "#H# " + kHashLower + "\n#H# 12\n", -2, ""},
        {"tag_only", "#H#\n", -2, ""},
        {"tag_and_blank", "#H# \n", -2, ""},
        {"too_short", "#H# " + kHashLower.substr(1) + "\n", -2, ""},
        {"too_long", "#H# " + kHashLower + "0\n", -2, ""},
        {"not_hex", "#H# " + kHashLower.substr(1) + "x\n", -2, ""},
        {"trailing_blank", "#H# " + kHashLower + " \n", -2, ""},
        {"separator_of_any_kind", "#H#\t" + kHashLower + "\n", 0, kHashLower},
        {"indented_tag_is_a_comment", " #H# 12\n", 0, ""},
        {"lower_case_tag_is_a_comment", "#h# 12\n", 0, ""},
    };
}

using ControlFileHash = ControlFileCases<HashCase>;

TEST_P(ControlFileHash, ReadsTheImageHash) {
    const HashCase& c = GetParam();
    sys_.PutFile(kControlPath, With(V, X, Y, E, C) + c.lines);
    hxtest::FakeDialog dlg;
    dlg.imageHash = "old";
    EXPECT_EQ(c.result, dlg.ReadUpDateMng());
    EXPECT_EQ(c.hash, dlg.imageHash);
    // The other values are read as ever.
    EXPECT_EQ(u"1.02", dlg.versionText);
    EXPECT_EQ(25, dlg.valC);
}

INSTANTIATE_TEST_SUITE_P(Files, ControlFileHash, ::testing::ValuesIn(HashCases()),
                         [](const auto& p) { return std::string(p.param.name); });

class ControlFileOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        hx::SetSystem(&sys_);
        dlg_.versionText = u"kept";
        dlg_.valX = dlg_.valY = dlg_.valE = dlg_.valC = 7;
    }
    void TearDown() override { hx::SetSystem(nullptr); }
    void ExpectUntouched() {
        EXPECT_EQ(u"kept", dlg_.versionText);
        EXPECT_EQ(7, dlg_.valX);
        EXPECT_EQ(7, dlg_.valC);
    }
    hxtest::FakeSystem sys_;
    hxtest::FakeDialog dlg_;
};

TEST_F(ControlFileOpen, MissingFileLeavesTheMembers) {
    EXPECT_EQ(hx::control_file::kNotOpened, dlg_.ReadUpDateMng());
    ExpectUntouched();
}

// A kit folder may lie deeper than 260 characters: its files are read from it, by the whole
// path, and a path is never cut (a cut path's folder would give another kit's files: here
// "C:\Kit\aaa...", cut inside the long name, gives "C:\Kit").
TEST_F(ControlFileOpen, LongProgramPathIsUsedWhole) {
    const std::u16string kit = u"C:\\Kit";
    sys_.PutFile(kit + u"\\UpDateMng.txt", With("#V# 9.99", X, Y, E, C));
    for (const size_t length : {245u, 246u, 300u, 2000u}) {
        const std::u16string deep = kit + u"\\" + std::u16string(length, u'a');
        SCOPED_TRACE(length);
        sys_.PutFile(deep + u"\\UpDateMng.txt", With(V, X, Y, E, C));
        sys_.moduleFileName = deep + u"\\p.exe";
        EXPECT_EQ(0, dlg_.ReadUpDateMng());
        EXPECT_EQ(u"1.02", dlg_.versionText);
        EXPECT_EQ(deep + u"\\GM-3hx_Firm.bin", ProgramFilePath(u"GM-3hx_Firm.bin"));
    }
}

// Unlike a file that does not open, one that is there but cannot be used resets the members and
// reports a missing value.
TEST_F(ControlFileOpen, OversizedOrUnreadableFileIsFaulty) {
    // One byte over the limit of 1 MiB that the reader hands to the system, as checked below.
    sys_.PutHugeFile(kControlPath, 1024 * 1024 + 1);
    EXPECT_EQ(hx::control_file::kValueMissing, dlg_.ReadUpDateMng());
    EXPECT_EQ(1024u * 1024u, sys_.LastMaxBytes());
    EXPECT_EQ(u"", dlg_.versionText);
    EXPECT_EQ(0, dlg_.valX);

    sys_.PutUnreadableFile(kControlPath);
    // The first half left 0 here; without a new value the last check would pass even if nothing
    // were reset.
    dlg_.valX = 7;
    EXPECT_EQ(hx::control_file::kValueMissing, dlg_.ReadUpDateMng());
    EXPECT_EQ(0, dlg_.valX);
}

TEST(ExeDir, FolderOfTheModule) {
    struct Case {
        std::u16string module;
        std::u16string dir;
    };
    const std::u16string deep = u"C:\\" + std::u16string(300, u'a') + u"\\p.exe";
    const Case cases[] = {
        {u"C:\\Kit\\KPKN63Update.exe", u"C:\\Kit"},
        {u"C:\\KPKN63Update.exe", u"C:\\"},
        {u"D:\\a\\b c\\KPKN63Update.exe", u"D:\\a\\b c"},
        // However long: never cut, so never another folder.
        {deep, u"C:\\" + std::u16string(300, u'a')},
        {u"C:\\" + std::u16string(248, u'b') + u"\\xx\\p.exe",
         u"C:\\" + std::u16string(248, u'b') + u"\\xx"},
        {u"", u""},
    };
    hxtest::FakeSystem sys;
    hx::SetSystem(&sys);
    for (const Case& c : cases) {
        sys.moduleFileName = c.module;
        EXPECT_EQ(c.dir, GetExeDir()) << hxtest::Narrow(c.module);
    }
    hx::SetSystem(nullptr);
}

// The part after the dot is a whole number, not a fraction: "1.2" and "1.02" both give 102, and
// "1.234" gives 100 + 234 = 334. Without a dot the number counts alone, so "12" is 12. Reading
// ends at a second dot, and a part that does not start with a number counts as 0, so "V1.02" gives
// 2.
TEST(VersionNumber, MajorTimesHundredPlusMinor) {
    struct Case {
        const char* text;
        uint16_t number;
    };
    // The sum is cut to 16 bits: "655.36" is 65536 and becomes 0, "700.00" is 70000 - 65536 =
    // 4464, and "-1.5" is -100 + 5 = -95, which wraps to 65441.
    const Case cases[] = {
        {"1.02", 102},    {"1.2", 102},    {"1.1", 101},      {"1.10", 110},
        {"2.00", 200},    {"1.2.3", 102},  {"1.234", 334},    {"1.", 100},
        {".5", 5},        {"12", 12},      {"655.35", 65535}, {"655.36", 0},
        {"700.00", 4464}, {"-1.5", 65441}, {"V1.02", 2},      {"1.02   ", 102},
        {"", 0},          {" 3 . 4", 304}, {"V# 1.02", 2},    {"99999999999.5", 65441},
        {"+2.+3", 203},   {"0x10.1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.number, VersionToNumber(U16(c.text))) << c.text;
    }
}

}  // namespace
