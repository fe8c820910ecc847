// The logger description: the text that names a simulated logger on the simulators' command
// lines and in the tests.
#include "sim/model/logger_description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/model/logger_model.h"

namespace {

using hxsim::Fault;
using hxsim::FaultKind;
using hxsim::FaultScope;

// A description and the config it must parse to. The fields are named in the table below, so a row
// may leave out presence and get the default plan.
struct DescriptionCase {
    const char* description;
    std::string name;
    int flavour;
    uint32_t model;
    std::vector<Fault> faults;
    hxsim::PresencePlan presence = {};
};

// Compares two fault lists in order, field by field. Order counts: the parser has to keep the
// faults as they were written.
bool SameFaults(const std::vector<Fault>& a, const std::vector<Fault>& b) {
    // Must come first, since the loop indexes b by the length of a.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].scope != b[i].scope || a[i].block != b[i].block ||
            a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

// The rows show the grammar and its defaults. An empty description gives kp63, flavour 1, model
// 26. In status9@5 the 9 is the value and 5 the block; late:2500@probe has value 2500 and scope
// Probe; short without a number gets 10. A status value may be written status15 or status:200.
// Faults joined by + and faults from a second fault= key end up in one list, in order.
TEST(LoggerDescription, ParsesValidDescriptions) {
    const DescriptionCase cases[] = {
        {.description = "", .name = "kp63", .flavour = 1, .model = 26, .faults = {}},
        {.description = "name=a,flavour=2,model=27,fault=status9@5",
         .name = "a",
         .flavour = 2,
         .model = 27,
         .faults = {{FaultKind::Status, FaultScope::Block, 5, 9}}},
        {.description = "flavor=2,model=0", .name = "kp63", .flavour = 2, .model = 0, .faults = {}},
        {.description = "fault=late:2500@probe+short@restart,fault=errcode:300,name=x-1.y_2",
         .name = "x-1.y_2",
         .flavour = 1,
         .model = 26,
         .faults = {{FaultKind::Late, FaultScope::Probe, 0, 2500},
                    {FaultKind::Short, FaultScope::Restart, 0, 10},
                    {FaultKind::ErrorCode, FaultScope::Every, 0, 300}}},
        {.description =
             "fault=noanswer+zerofirst+badnum+badcode+status15+status:200+refusecmd+refuseblock@0",
         .name = "kp63",
         .flavour = 1,
         .model = 26,
         .faults = {{FaultKind::NoAnswer, FaultScope::Every, 0, 0},
                    {FaultKind::ZeroFirst, FaultScope::Every, 0, 0},
                    {FaultKind::WrongNumber, FaultScope::Every, 0, 0},
                    {FaultKind::WrongCode, FaultScope::Every, 0, 0},
                    {FaultKind::Status, FaultScope::Every, 0, 15},
                    {FaultKind::Status, FaultScope::Every, 0, 200},
                    {FaultKind::RefuseCmd, FaultScope::Every, 0, 0},
                    {FaultKind::RefuseBlock, FaultScope::Block, 0, 0}}},
        {.description = "fault=unplug@1999,fault=noopen+nopipe",
         .name = "kp63",
         .flavour = 1,
         .model = 26,
         .faults = {{FaultKind::Unplug, FaultScope::Block, 1999, 0},
                    {FaultKind::NoOpen, FaultScope::Every, 0, 0},
                    {FaultKind::NoPipe, FaultScope::Every, 0, 0}}},
        {.description = "attach=0,reboot=1,remove=3600000,replug=250",
         .name = "kp63",
         .flavour = 1,
         .model = 26,
         .faults = {},
         .presence = {.attachMs = 0, .removeMs = 3600000, .rebootMs = 1, .replugMs = 250}},
        {.description = "name=p,attach=3600000,reboot=1500",
         .name = "p",
         .flavour = 1,
         .model = 26,
         .faults = {},
         .presence = {.attachMs = 3600000, .rebootMs = 1500}},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.description);
        hxsim::LoggerConfig cfg;
        std::string error;
        // Stops the test at the first description that is refused, because the checks below would
        // only compare a config that was not filled.
        ASSERT_TRUE(hxsim::ParseLoggerDescription(c.description, &cfg, &error)) << error;
        EXPECT_EQ(c.name, cfg.name);
        EXPECT_EQ(c.flavour, cfg.flavour);
        EXPECT_EQ(c.model, cfg.modelCode);
        EXPECT_TRUE(SameFaults(c.faults, cfg.faults));
        EXPECT_EQ(c.presence, cfg.presence);
        // The formatted text reads back as the same config.
        hxsim::LoggerConfig again;
        // Needs FormatLoggerDescription() to write out every setting that differs from the
        // default; one left out would come back as the default and fail below.
        ASSERT_TRUE(
            hxsim::ParseLoggerDescription(hxsim::FormatLoggerDescription(cfg), &again, &error))
            << hxsim::FormatLoggerDescription(cfg) << ": " << error;
        EXPECT_EQ(cfg.name, again.name);
        EXPECT_EQ(cfg.flavour, again.flavour);
        EXPECT_EQ(cfg.modelCode, again.modelCode);
        EXPECT_TRUE(SameFaults(cfg.faults, again.faults));
        EXPECT_EQ(cfg.presence, again.presence);
    }
}

TEST(LoggerDescription, RejectsBadDescriptions) {
    // 65 letters, a name refused for its length alone.
    const std::string tooLongName = "name=" + std::string(65, 'a');
    // Many rows sit next to a value accepted above: attach=3600001 is refused and 3600000 is not,
    // and 0 is valid for attach but not for remove, reboot or replug. Faults have rules of their
    // own: late needs a number, unplug needs a block, and noopen takes none.
    const std::string cases[] = {
        "name=",
        "name=.hidden",
        "name=a\\b",
        "name=a/b",
        tooLongName,
        "flavour=3",
        "flavour=",
        "model=128",
        "model=-1",
        "model=2x",
        "colour=red",
        "name",
        "fault=",
        "fault=bogus",
        "fault=late",
        "fault=late:abc",
        "fault=short:0",
        "fault=short:64",
        "fault=status:256",
        "fault=errcode:0",
        "fault=status9:3",
        "fault=unplug",
        "fault=noopen@3",
        "fault=noanswer@",
        "fault=noanswer@x",
        "fault=noanswer@-1",
        "fault=noanswer+",
        "name=a,,model=27",
        "model=99999999999",
        "attach=",
        "attach=-1",
        "attach=3600001",
        "remove=0",
        "reboot=0",
        "reboot=1s",
        "replug=0",
        "replug=99999999999",
    };
    for (const std::string& description : cases) {
        hxsim::LoggerConfig cfg;
        // Set to something else first, so the check for kp63 below proves that a refused parse
        // puts the config back to its defaults and does not merely leave it alone.
        cfg.name = "changed";
        std::string error;
        EXPECT_FALSE(hxsim::ParseLoggerDescription(description, &cfg, &error)) << description;
        EXPECT_FALSE(error.empty()) << description;
        EXPECT_EQ("kp63", cfg.name) << description;
    }
}

// A key given twice would let the second value win unseen: refused, naming the key. Faults
// may repeat; they add up.
TEST(LoggerDescription, RefusesAKeyGivenTwiceByItsName) {
    // The second column is the key as the error must name it. Both spellings, flavour and flavor,
    // count as one key and are reported as flavour. Repeating the same value is refused too, and
    // the two need not be neighbours.
    const struct {
        const char* description;
        const char* key;
    } cases[] = {
        {"name=a,name=b", "name"},
        {"name=a,model=27,name=a", "name"},
        {"model=26,model=27", "model"},
        {"flavour=1,flavour=2", "flavour"},
        {"flavour=2,flavor=2", "flavour"},
        {"x=8000,x=8000", "x"},
        {"y=1,e=2,y=3", "y"},
        {"e=1,e=1", "e"},
        {"c=1,c=2", "c"},
        {"version=102,version=103", "version"},
        {"length=10,length=20", "length"},
        {"attach=0,attach=5", "attach"},
        {"remove=5,remove=6", "remove"},
        {"reboot=5,reboot=6", "reboot"},
        {"replug=5,replug=6", "replug"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        hxsim::LoggerConfig cfg;
        std::string error;
        EXPECT_FALSE(hxsim::ParseLoggerDescription(c.description, &cfg, &error));
        // The whole message is compared, so a change of its wording in the parser has to be made
        // here as well.
        EXPECT_EQ("key '" + std::string(c.key) + "' given twice", error);
        // Rows such as name=a,name=b have already read a valid name when they fail; it must not
        // remain in the config.
        EXPECT_EQ("kp63", cfg.name);
    }
}

// Joins count pieces drawn at random, repeats allowed. A count of 0 gives an empty string. It
// advances the caller's generator, so each call goes on with the sequence where the last one
// stopped.
std::string Pick(std::minstd_rand& r, const std::vector<std::string>& pieces, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += pieces[r() % pieces.size()];
    return s;
}

// Generated texts: each is accepted and formats back to itself, or is refused with a reason.
TEST(Robustness, GeneratedLoggerDescriptions) {
    // Whole keys, separators and values, not single characters: random letters would hardly ever
    // form a key and would test little beyond the first refusal. 99999999999 does not fit in 32
    // bits.
    const std::vector<std::string> pieces = {
        "name=",  "flavour=", "model=", "fault=", ",",       "+",    "@",          ":",
        "a",      "1",        "2",      "27",     "status9", "late", "short",      "unplug",
        "noopen", "probe",    "5",      "=",      "\\",      ".",    "99999999999"};
    // The fixed seed makes every run produce the same 5000 texts, so a failure can be repeated.
    std::minstd_rand r(777);
    int parsed = 0;
    for (int n = 0; n < 5000; ++n) {
        // Between 0 and 11 pieces. An empty text is a valid description.
        const std::string description = Pick(r, pieces, static_cast<uint32_t>(r() % 12));
        hxsim::LoggerConfig cfg;
        std::string error;
        if (hxsim::ParseLoggerDescription(description, &cfg, &error)) {
            ++parsed;
            hxsim::LoggerConfig again;
            ASSERT_TRUE(
                hxsim::ParseLoggerDescription(hxsim::FormatLoggerDescription(cfg), &again, &error))
                << description << " -> " << hxsim::FormatLoggerDescription(cfg);
            // Compares the formatted texts and not the generated one, which may spell the same
            // config in another way. Formatting must be stable after one round.
            ASSERT_EQ(hxsim::FormatLoggerDescription(cfg), hxsim::FormatLoggerDescription(again));
        } else {
            ASSERT_FALSE(error.empty()) << description;
        }
    }
    // If the parser refused everything, the loop would pass without ever checking the round trip;
    // this catches that.
    EXPECT_GT(parsed, 0);
}

}  // namespace
