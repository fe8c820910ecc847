/*
 * Feeds argument lists to ParseOptions and compares the return code, the error text and the filled
 * Options with a table. Cases builds the table, the parameterised fixture runs the one test body
 * once per row, and the row's ok flag decides which half of that body runs. Rejected rows check
 * that the options stay as they were; accepted rows check ten fields.
 */
#include "tracescope/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracescope {
namespace {

// The defaults are what an accepted parse must yield for options that were not given, so a row
// names only what differs. Designated initialisers must follow this member order, so a new field
// belongs where the rows can still name theirs in sequence. Rows with ok false use nothing else
// but args and slashHelp.
struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string raw = "";
    int64_t count = 0;
    bool utc = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> files = {};
    bool plain = false;
    std::string report = "";
    std::string bundle = "";
    std::string kit = "";
    bool slashHelp = false;  // the platform takes "/?"
};

class ParseOptionsTest : public testing::TestWithParam<Case> {};

TEST_P(ParseOptionsTest, AcceptsWhatIsDocumentedAndNothingElse) {
    const Case& c = GetParam();
    Options out;
    // The marker serves both ways: a failed parse must keep it, and an accepted one without --raw
    // must replace it with the empty string.
    out.rawPath = "untouched";
    std::string error;
    const int rc = ParseOptions(c.args, out, error, c.slashHelp);
    if (!c.ok) {
        EXPECT_NE(rc, 0);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(out.rawPath, "untouched");  // a failed parse leaves the options alone
        return;
    }
    ASSERT_EQ(rc, 0) << error;
    EXPECT_EQ(out.rawPath, c.raw);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.utc, c.utc);
    EXPECT_EQ(out.help, c.help);
    EXPECT_EQ(out.version, c.version);
    EXPECT_EQ(out.files, c.files);
    EXPECT_EQ(out.plain, c.plain);
    EXPECT_EQ(out.reportPath, c.report);
    EXPECT_EQ(out.bundlePath, c.bundle);
    EXPECT_EQ(out.kitDir, c.kit);
}

// Count must fit int64_t and be above zero: 99999999999999999999 exceeds 9223372036854775807 and
// fails. A bundle needs a kit and exactly one recording, and a kit without a bundle is refused.
// Both "/?" rows pass the same argument and differ only in slashHelp.
std::vector<Case> Cases() {
    return {
        {.args = {}, .ok = true},
        {.args = {"--raw", "t.bin"}, .ok = true, .raw = "t.bin"},
        {.args = {"--count", "3", "--utc"}, .ok = true, .count = 3, .utc = true},
        {.args = {"--utc", "--raw", "a", "--count", "12"},
         .ok = true,
         .raw = "a",
         .count = 12,
         .utc = true},
        {.args = {"--help"}, .ok = true, .help = true},
        {.args = {"-h"}, .ok = true, .help = true},
        {.args = {"--version"}, .ok = true, .version = true},
        {.args = {"--raw"}, .ok = false},
        {.args = {"--raw", ""}, .ok = false},
        {.args = {"--count"}, .ok = false},
        {.args = {"--count", "0"}, .ok = false},
        {.args = {"--count", "-2"}, .ok = false},
        {.args = {"--count", "3x"}, .ok = false},
        {.args = {"--count", "99999999999999999999"}, .ok = false},
        {.args = {"--verbose"}, .ok = false},
        {.args = {"extra"}, .ok = true, .files = {"extra"}},
        {.args = {"--plain", "a.bin", "b.trace"},
         .ok = true,
         .files = {"a.bin", "b.trace"},
         .plain = true},
        {.args = {"--", "-odd"}, .ok = true, .files = {"-odd"}},
        {.args = {"--report", "r.html", "a.bin"},
         .ok = true,
         .files = {"a.bin"},
         .report = "r.html"},
        {.args = {"--report", "r.html"}, .ok = true, .report = "r.html"},
        {.args = {"--report"}, .ok = false},
        {.args = {"--raw", "t.bin", "a.bin"}, .ok = false},  // --raw is the mailslot's
        {.args = {"--count", "2", "a.bin"}, .ok = false},
        {.args = {"--bundle", "b.bundle", "--kit", "kit", "rec.bin"},
         .ok = true,
         .files = {"rec.bin"},
         .bundle = "b.bundle",
         .kit = "kit"},
        {.args = {"--bundle", "b.bundle", "rec.bin"}, .ok = false},  // no kit
        {.args = {"--bundle", "b.bundle", "--kit", "kit"}, .ok = false},
        {.args = {"--bundle", "b", "--kit", "k", "r1", "r2"}, .ok = false},
        {.args = {"--kit", "kit", "rec.bin"}, .ok = false},
        {.args = {"/?"}, .ok = true, .help = true, .slashHelp = true},
        {.args = {"/?"}, .ok = true, .files = {"/?"}},  // a path where "/" starts paths
    };
}

INSTANTIATE_TEST_SUITE_P(Args, ParseOptionsTest, testing::ValuesIn(Cases()));

}  // namespace
}  // namespace tracescope
