// Port labels, and the summary's counts: once per logger, by its latest result.
#include <gtest/gtest.h>

#include "station/ports.h"
#include "station/record.h"

namespace station {
namespace {

TEST(PortLabels, InOrderOfFirstSightForTheWholeRun) {
    PortLabels labels;
    EXPECT_EQ((std::vector<std::string>{"P1", "P2", "P3"}), labels.LabelAll({"/c", "/a", "/b"}));
    bool fresh = true;
    EXPECT_EQ("P2", labels.Label("/a", &fresh));
    EXPECT_FALSE(fresh);
    EXPECT_EQ("P4", labels.Label("/d", &fresh));
    EXPECT_TRUE(fresh);
    // Gone and back: the same label.
    EXPECT_EQ((std::vector<std::string>{"P4", "P1"}), labels.LabelAll({"/d", "/c"}));
}

TEST(Tally, EachLoggerOnceByItsLatestResult) {
    Tally t;
    // P1 fails, then is updated in the next round: one logger, updated.
    t.Note("/a", "P1", Outcome::Failed, {"", -104, "recording", "記録中"});
    t.Note("/a", "P1", Outcome::Updated);
    // P2 is updated, then named as not to be written again: still updated.
    t.Note("/b", "P2", Outcome::Updated);
    t.Note("/b", "P2", Outcome::PassedOver);
    // P3 fails and is taken off; a new logger at the same port is updated: two loggers.
    t.Note("/c", "P3", Outcome::Failed, {"", -3, "no-answer", "受信エラー"});
    t.Gone("/c");
    t.Note("/c", "P3", Outcome::Updated);
    // P10 is another model, every round.
    t.Note("/j", "P10", Outcome::PassedOver);
    t.Note("/j", "P10", Outcome::PassedOver);
    // P4 failed twice, the latest counts.
    t.Note("/d", "P4", Outcome::Failed, {"", -3, "no-answer", "受信エラー"});
    t.Note("/d", "P4", Outcome::Failed, {"", -104, "recording", "記録中"});
    const Counts c = t.Run();
    EXPECT_EQ(3, c.updated);
    EXPECT_EQ(2, c.failed);
    EXPECT_EQ(1, c.passedOver);
    ASSERT_EQ(2u, c.failures.size());
    EXPECT_EQ("P3", c.failures[0].label);
    EXPECT_EQ(-3, c.failures[0].code);
    EXPECT_EQ("P4", c.failures[1].label);
    EXPECT_EQ("recording", c.failures[1].key);
    EXPECT_EQ("記録中", c.failures[1].message);
}

TEST(Tally, ARoundCountsEachLoggerOnceInLabelOrder) {
    RoundTally r;
    r.Note("P10", Outcome::Failed, {"", -1, "removed", "x"});
    r.Note("P2", Outcome::Failed, {"", -3, "no-answer", "y"});
    r.Note("P1", Outcome::Updated);
    r.Note("P3", Outcome::PassedOver);
    const Counts c = r.Round();
    EXPECT_EQ(1, c.updated);
    EXPECT_EQ(2, c.failed);
    EXPECT_EQ(1, c.passedOver);
    ASSERT_EQ(2u, c.failures.size());
    EXPECT_EQ("P2", c.failures[0].label);
    EXPECT_EQ("P10", c.failures[1].label);
}

TEST(Tally, LabelOrder) {
    EXPECT_TRUE(LabelBefore("P2", "P10"));
    EXPECT_FALSE(LabelBefore("P10", "P2"));
    EXPECT_TRUE(LabelBefore("P10", "P11"));
}

}  // namespace
}  // namespace station
