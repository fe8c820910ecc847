#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tracescope {
namespace {

struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string raw;
    int64_t count;
    bool utc;
    bool help;
};

class ParseOptionsTest : public testing::TestWithParam<Case> {};

TEST_P(ParseOptionsTest, AcceptsWhatIsDocumentedAndNothingElse) {
    const Case& c = GetParam();
    Options out;
    out.rawPath = "untouched";
    std::string error;
    const int rc = ParseOptions(c.args, out, error);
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
}

INSTANTIATE_TEST_SUITE_P(
    Args, ParseOptionsTest,
    testing::Values(Case{{}, true, "", 0, false, false},
                    Case{{"--raw", "t.bin"}, true, "t.bin", 0, false, false},
                    Case{{"--count", "3", "--utc"}, true, "", 3, true, false},
                    Case{{"--utc", "--raw", "a", "--count", "12"}, true, "a", 12, true, false},
                    Case{{"--help"}, true, "", 0, false, true},
                    Case{{"-h"}, true, "", 0, false, true},
                    Case{{"--raw"}, false, "", 0, false, false},
                    Case{{"--raw", ""}, false, "", 0, false, false},
                    Case{{"--count"}, false, "", 0, false, false},
                    Case{{"--count", "0"}, false, "", 0, false, false},
                    Case{{"--count", "-2"}, false, "", 0, false, false},
                    Case{{"--count", "3x"}, false, "", 0, false, false},
                    Case{{"--count", "99999999999999999999"}, false, "", 0, false, false},
                    Case{{"--verbose"}, false, "", 0, false, false},
                    Case{{"extra"}, false, "", 0, false, false}));

}  // namespace
}  // namespace tracescope
