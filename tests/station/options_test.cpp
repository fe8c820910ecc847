/*
 * Runs ParseOptions over a table of argument lists and compares each resulting field with an
 * expected Options. A row that should parse names just the fields that differ from the defaults,
 * so the defaults are checked along with them. A row that should fail must give an error text and
 * leave the caller's Options as it was. The platform is passed in as a flag, which decides whether
 * "/?" is an option.
 */
#include "station/options.h"

#include <gtest/gtest.h>

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// expect counts only when ok is true; rows that fail leave it empty.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    station::Options expect;
};

// Builds an Options inside a table row. It takes a plain function pointer, so the lambdas given to
// it cannot capture anything.
station::Options With(void (*set)(station::Options&)) {
    station::Options o;
    set(o);
    return o;
}

class OptionsTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionsTest, Parses) {
    const OptionCase& c = GetParam();
    station::Options got;
    // No accepted value could leave this here: the rows below refuse 0 and -1, so finding -7
    // afterwards means jobs was not written.
    got.jobs = -7;  // untouched on failure
    std::string error;
    ASSERT_EQ(station::ParseOptions(c.args, &got, &error, kWindows), c.ok) << error;
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(got.jobs, -7);
        return;
    }
    // Compared field by field, so a new field in Options goes unchecked until it gets a line here.
    EXPECT_EQ(got.kitDir, c.expect.kitDir);
    EXPECT_EQ(got.yes, c.expect.yes);
    EXPECT_EQ(got.autoRounds, c.expect.autoRounds);
    EXPECT_EQ(got.jobs, c.expect.jobs);
    EXPECT_EQ(got.resultsFile, c.expect.resultsFile);
    EXPECT_EQ(got.tracesDir, c.expect.tracesDir);
    EXPECT_EQ(got.json, c.expect.json);
    EXPECT_EQ(got.quiet, c.expect.quiet);
    EXPECT_EQ(got.help, c.expect.help);
    EXPECT_EQ(got.version, c.expect.version);
    EXPECT_EQ(got.list, c.expect.list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsTest,
    testing::Values(
        OptionCase{"none", {}, true, {}},
        OptionCase{"all",
                   {"--kit", "k", "--yes", "--auto", "--jobs", "4", "--results", "r.jsonl",
                    "--traces", "t", "--json", "--quiet"},
                   true,
                   With([](station::Options& o) {
                       o.kitDir = "k";
                       o.yes = o.autoRounds = o.json = o.quiet = true;
                       o.jobs = 4;
                       o.resultsFile = "r.jsonl";
                       o.tracesDir = "t";
                   })},
        OptionCase{"help", {"--help"}, true, With([](station::Options& o) { o.help = true; })},
        OptionCase{"helpShort", {"-h"}, true, With([](station::Options& o) { o.help = true; })},
        // On Windows "/?" asks for the help too; elsewhere it could be a path.
        OptionCase{"helpSlash", {"/?"}, kWindows, With([](station::Options& o) { o.help = true; })},
        OptionCase{"list", {"--list", "--json"}, true, With([](station::Options& o) {
                       o.list = true;
                       o.json = true;
                   })},
        OptionCase{
            "version", {"--version"}, true, With([](station::Options& o) { o.version = true; })},
        OptionCase{
            "jobsMax", {"--jobs", "100"}, true, With([](station::Options& o) { o.jobs = 100; })},
        OptionCase{"jobsZero", {"--jobs", "0"}, false, {}},
        OptionCase{"jobsTooMany", {"--jobs", "101"}, false, {}},
        OptionCase{"jobsText", {"--jobs", "4x"}, false, {}},
        OptionCase{"jobsNegative", {"--jobs", "-1"}, false, {}},
        OptionCase{"valueMissing", {"--results"}, false, {}},
        OptionCase{"valueEmpty", {"--kit", ""}, false, {}},
        OptionCase{"unknown", {"--fast"}, false, {}}, OptionCase{"bareWord", {"kit"}, false, {}}),
    [](const testing::TestParamInfo<OptionCase>& p) { return p.param.name; });

}  // namespace
