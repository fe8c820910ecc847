// The command line both simulator programs share, under each program's rules.
#include "sim/model/sim_cli.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Rules { Posix, Windows };

hxsim::SimCliRules RulesOf(Rules r) {
    hxsim::SimCliRules rules;
    rules.emptyValueIsError = r == Rules::Windows;
    rules.namesIgnoreCase = r == Rules::Windows;
    rules.slashHelp = r == Rules::Windows;
    return rules;
}

struct ParseResult {
    bool ok = false;
    hxsim::SimCli cli;
    std::string error;
};

ParseResult Parse(std::vector<std::string> args, const hxsim::SimCliRules& rules) {
    args.insert(args.begin(), "kplogger-sim");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    ParseResult r;
    r.ok = hxsim::ParseSimCli(static_cast<int>(argv.size()), argv.data(), rules, &r.cli, &r.error);
    return r;
}

std::vector<std::string> Names(const hxsim::SimCli& cli) {
    std::vector<std::string> names;
    for (const auto& l : cli.loggers) names.push_back(l.name);
    return names;
}

struct GoodCase {
    const char* name;
    Rules rules;
    std::vector<std::string> args;
    std::vector<std::string> loggers;
    std::vector<std::string> saves;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name;
}

class SimCliAccepts : public ::testing::TestWithParam<GoodCase> {};

TEST_P(SimCliAccepts, LoggersSavesAndFlags) {
    const GoodCase& c = GetParam();
    const ParseResult r = Parse(c.args, RulesOf(c.rules));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Names(r.cli), c.loggers);
    EXPECT_EQ(r.cli.saveFiles, c.saves);
    EXPECT_EQ(r.cli.quiet, c.quiet);
    EXPECT_EQ(r.cli.verbose, c.verbose);
    EXPECT_EQ(r.cli.help, c.help);
    EXPECT_EQ(r.cli.version, c.version);
}

std::vector<GoodCase> GoodCases() {
    return {
        {.name = "nothing_serves_the_default",
         .rules = Rules::Posix,
         .args = {},
         .loggers = {"kp63"},
         .saves = {""}},
        {.name = "bare_and_option_descriptions",
         .rules = Rules::Posix,
         .args = {"name=a", "--logger", "name=b", "--logger=name=c,flavour=2"},
         .loggers = {"a", "b", "c"},
         .saves = {"", "", ""}},
        {.name = "save_by_name_and_default_first",
         .rules = Rules::Posix,
         .args = {"name=a", "name=b", "--save", "b=b.bin", "--save=a.bin"},
         .loggers = {"a", "b"},
         .saves = {"a.bin", "b.bin"}},
        {.name = "save_before_its_logger",
         .rules = Rules::Windows,
         .args = {"--save", "b=x", "name=a", "name=b"},
         .loggers = {"a", "b"},
         .saves = {"", "x"}},
        {.name = "save_to_a_path_holding_equals",
         .rules = Rules::Posix,
         .args = {"--save", "./z=f", "--save=dir/a=b"},
         .loggers = {"kp63"},
         .saves = {"dir/a=b"}},
        {.name = "save_names_a_logger_in_any_case_on_windows",
         .rules = Rules::Windows,
         .args = {"name=kp63", "name=b", "--save", "B=x"},
         .loggers = {"kp63", "b"},
         .saves = {"", "x"}},
        {.name = "later_save_wins",
         .rules = Rules::Posix,
         .args = {"--save", "1", "--save", "2"},
         .loggers = {"kp63"},
         .saves = {"2"}},
        {.name = "quiet_and_verbose",
         .rules = Rules::Windows,
         .args = {"-q", "--verbose"},
         .loggers = {"kp63"},
         .saves = {""},
         .quiet = true,
         .verbose = true},
        {.name = "help_ends_the_parse",
         .rules = Rules::Posix,
         .args = {"-v", "--help", "--bogus"},
         .loggers = {},
         .saves = {},
         .verbose = true,
         .help = true},
        {.name = "slash_question_is_help_on_windows",
         .rules = Rules::Windows,
         .args = {"/?", "--bogus"},
         .loggers = {},
         .saves = {},
         .help = true},
        {.name = "short_help",
         .rules = Rules::Posix,
         .args = {"-h"},
         .loggers = {},
         .saves = {},
         .help = true},
        {.name = "version_ends_the_parse",
         .rules = Rules::Windows,
         .args = {"--version", "--bogus"},
         .loggers = {},
         .saves = {},
         .version = true},
        {.name = "names_differing_in_case_on_posix",
         .rules = Rules::Posix,
         .args = {"name=a", "name=A"},
         .loggers = {"a", "A"},
         .saves = {"", ""}},
        {.name = "empty_logger_value_is_the_default_on_posix",
         .rules = Rules::Posix,
         .args = {"--logger="},
         .loggers = {"kp63"},
         .saves = {""}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCliAccepts, ::testing::ValuesIn(GoodCases()),
                         [](const auto& param) { return std::string(param.param.name); });

struct BadCase {
    const char* name;
    Rules rules;
    std::vector<std::string> args;
    std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class SimCliRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimCliRefuses, WithItsMessage) {
    const BadCase& c = GetParam();
    const ParseResult r = Parse(c.args, RulesOf(c.rules));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimCliRefuses,
    ::testing::Values(
        BadCase{"unknown_option", Rules::Posix, {"--bogus", "--help"}, "unknown option --bogus"},
        BadCase{"lone_dash", Rules::Windows, {"-"}, "unknown option -"},
        BadCase{"bad_description",
                Rules::Posix,
                {"name=a,flavour=3"},
                "logger \"name=a,flavour=3\": flavour must be 1 or 2"},
        BadCase{"same_name_twice",
                Rules::Posix,
                {"name=a", "--logger=name=a"},
                "two loggers named \"a\""},
        BadCase{"names_differing_in_case_on_windows",
                Rules::Windows,
                {"name=a", "name=A"},
                "two loggers named \"A\""},
        BadCase{"save_without_value", Rules::Posix, {"--save"}, "--save needs a value"},
        BadCase{"save_empty_on_posix", Rules::Posix, {"--save="}, "--save needs a file"},
        BadCase{"save_empty_on_windows", Rules::Windows, {"--save="}, "--save needs a value"},
        BadCase{"save_named_logger_without_file",
                Rules::Windows,
                {"name=a", "--save=a="},
                "--save needs a file"},
        BadCase{"save_naming_no_logger",
                Rules::Posix,
                {"name=a", "--save", "z=f"},
                "--save z=f: no logger named \"z\" is served"},
        BadCase{"save_naming_a_logger_in_another_case_on_posix",
                Rules::Posix,
                {"name=a", "--save=A=f"},
                "--save A=f: no logger named \"A\" is served"},
        BadCase{"slash_question_is_no_option_on_posix",
                Rules::Posix,
                {"/?"},
                "logger \"/?\": expected key=value in '/?'"},
        BadCase{"logger_without_value", Rules::Posix, {"--logger"}, "--logger needs a value"},
        BadCase{
            "empty_logger_on_windows", Rules::Windows, {"--logger="}, "--logger needs a value"}),
    [](const auto& param) { return std::string(param.param.name); });

// A program's own option, as the POSIX program's --root is built.
TEST(SimCliExtra, SeesItsOwnOptionsOnlyAndCanRefuse) {
    std::vector<std::string> seen;
    hxsim::SimCliRules rules;
    rules.extra = [&seen](hxsim::CliArgs& args, std::string* error) {
        seen.emplace_back(args.Arg());
        if (!args.Is("--dir")) return hxsim::CliTake::NotMine;
        std::string value;
        if (!args.TakeValue("--dir", &value, error)) return hxsim::CliTake::Failed;
        if (value == "bad") {
            *error = "--dir is bad";
            return hxsim::CliTake::Failed;
        }
        seen.push_back("value " + value);
        return hxsim::CliTake::Taken;
    };

    ParseResult r = Parse({"-q", "--dir", "one", "--dir=two", "name=a", "--directory"}, rules);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "unknown option --directory");
    // -q is the shared parser's; the value taken after --dir is not offered again.
    EXPECT_EQ(seen, (std::vector<std::string>{"--dir", "value one", "--dir=two", "value two",
                                              "name=a", "--directory"}));

    r = Parse({"--dir=bad", "--bogus"}, rules);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "--dir is bad");

    r = Parse({"name=a", "--dir"}, rules);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "--dir needs a value");
}

TEST(SimCliUsage, PutsEachProgramsPartsInPlace) {
    hxsim::SimUsageText text;
    text.program = "PROG";
    text.about = "ABOUT\n";
    text.optionsFirst = "  FIRST\n";
    text.optionsAfter = "  AFTER\n";
    text.readyWhen = "READY-WHEN";
    text.events = "EVENTS";
    text.notes = "NOTES\n";
    text.exitZero = "ZERO";
    const std::string usage = hxsim::SimUsage(text);

    const std::vector<std::string> inOrder = {
        "Usage: PROG [OPTIONS] [LOGGER-DESCRIPTION...]\n\nABOUT\n\nOptions:\n  FIRST\n  --logger "
        "DESC",
        "refused and never replaced)\n  --replay FILE",
        "with exit status 1 and the reason.\n  AFTER\n  -q, --quiet",
        "  ready                                READY-WHEN\n"
        "  [NAME] <event>                       EVENTS\n",
        "complete=yes|no violations=V[ (first: WORDS)]\n",
        "no frame broke the protocol.\n",
        "what was expected and what was seen.\nNOTES\n\n"
        "Exit status: 0 ZERO, 1 could not serve, 2 bad command line.\n\nLOGGER-DESCRIPTION:\n",
        hxsim::LoggerDescriptionHelp(),
    };
    size_t at = 0;
    for (const std::string& part : inOrder) {
        const size_t found = usage.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order:\n"
                                            << part << "\n"
                                            << usage;
        at = found + part.size();
    }
    EXPECT_EQ(at, usage.size());
}

}  // namespace
