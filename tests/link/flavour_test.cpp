// The driver-flavour decision and how it persists: every row of the transition table, reached
// through a count or an open.
#include <ostream>
#include <string>
#include <vector>

#include "common/interface_classes.h"
#include "link_fixture.h"

namespace hxlink::test {
namespace {

// Checks which driver class a count or an open settles on, and that the choice then holds. A table
// drives one parameterised test: a row may first fix a mode through an earlier count, then
// attaches its loggers, performs one event and compares the result, the mode, the active interface
// and the order of the class queries. Two further tests cover repeated undecided counts and the
// library reset. They run against the simulator that LinkTest installs.
enum class Event { Count, Open };

struct FlavourCase {
    const char* name;
    int32_t modeBefore;  // decided by an earlier count on a logger of that flavour (0: undecided)
    int primaries;       // loggers attached when the event happens
    int alternates;
    bool refusePrimaryOpen;  // the first-flavour logger's driver refuses to open
    Event event;
    // An open yields 0 on success and -1 on failure, so 0 means an empty count or a good open,
    // depending on the event.
    int32_t expectedResult;  // count, or the open's result
    int32_t expectedMode;
    bool expectAlternateActive;
    std::vector<bool> expectedQueries;  // classes the event enumerated: true = alternate
};

void PrintTo(const FlavourCase& c, std::ostream* os) {
    *os << c.name;
}

class FlavourTransitions : public LinkTest, public ::testing::WithParamInterface<FlavourCase> {};

TEST_P(FlavourTransitions, DecideOnceAndKeep) {
    const FlavourCase& c = GetParam();
    if (c.modeBefore != 0) {
        // The cast needs Flavour's enumerators to carry the mode numbers 1 and 2; the mode check
        // below ends the row if they do not.
        auto early = Attach("early", static_cast<Flavour>(c.modeBefore));
        ASSERT_EQ(HxLinkKit_GetConnectNum(), 1);
        ASSERT_EQ(CurrentDriverMode(), c.modeBefore);
        // With the early logger still attached, Mode1KeepsCounting would count 3 rather than 2.
        sim.Detach("early");
    }
    for (int i = 0; i < c.primaries; ++i) {
        auto d = Attach("p" + std::to_string(i), Flavour::Primary);
        if (c.refusePrimaryOpen) d->refused = {Endpoint::Device};
    }
    for (int i = 0; i < c.alternates; ++i) Attach("a" + std::to_string(i), Flavour::Alternate);
    // The early count has left queries of its own in the log. For Mode2KeepsCounting they are P
    // and A, so the event's single query is found at index 2.
    const size_t queriesBefore = sim.ClassQueries().size();

    const int32_t result =
        c.event == Event::Count ? HxLinkKit_GetConnectNum() : HxLinkKit_OpenDevice(0);

    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(CurrentDriverMode(), c.expectedMode);
    const Guid active = CurrentActiveInterfaceGuid();
    // An undecided library reports the primary class, even right after the alternate one was
    // enumerated in vain.
    EXPECT_TRUE(SameGuid(
        active, c.expectAlternateActive ? kAlternateInterfaceGuid : kPrimaryInterfaceGuid));
    const std::vector<Guid> queries = sim.ClassQueries();
    // This check is fatal because the loop below indexes the log by the expected length and would
    // run past its end if queries were missing.
    ASSERT_EQ(queries.size() - queriesBefore, c.expectedQueries.size());
    for (size_t i = 0; i < c.expectedQueries.size(); ++i) {
        const Guid& want = c.expectedQueries[i] ? kAlternateInterfaceGuid : kPrimaryInterfaceGuid;
        EXPECT_TRUE(SameGuid(queries[queriesBefore + i], want)) << "query " << i;
    }
    EXPECT_EQ(sim.OpenSetCount(), 0) << "every information set is destroyed";
}

const bool P = false;
const bool A = true;

INSTANTIATE_TEST_SUITE_P(
    Table, FlavourTransitions,
    ::testing::Values(
        // From 0.
        FlavourCase{
            "NoneTriesBothAndStaysUndecided", 0, 0, 0, false, Event::Count, 0, 0, false, {P, A}},
        FlavourCase{"PrimaryDecidesMode1", 0, 2, 0, false, Event::Count, 2, 1, false, {P}},
        FlavourCase{"AlternateOnlyDecidesMode2", 0, 0, 3, false, Event::Count, 3, 2, true, {P, A}},
        FlavourCase{"BothAttachedFirstFlavourWins", 0, 1, 2, false, Event::Count, 1, 1, false, {P}},
        FlavourCase{"OpenDecidesWithoutCount", 0, 0, 1, false, Event::Open, 0, 2, true, {P, A}},
        FlavourCase{"OpenOfPrimaryDecidesMode1", 0, 1, 0, false, Event::Open, 0, 1, false, {P}},
        FlavourCase{
            "RefusedDriverFallsBackToAlternate", 0, 1, 1, true, Event::Open, 0, 2, true, {P, A}},
        FlavourCase{
            "OpenWithNothingStaysUndecided", 0, 0, 0, false, Event::Open, -1, 0, false, {P, A}},
        // From 1: never a fallback.
        FlavourCase{"Mode1IgnoresAlternate", 1, 0, 1, false, Event::Count, 0, 1, false, {P}},
        FlavourCase{"Mode1OpenIgnoresAlternate", 1, 0, 1, false, Event::Open, -1, 1, false, {P}},
        FlavourCase{"Mode1KeepsCounting", 1, 2, 1, false, Event::Count, 2, 1, false, {P}},
        // From 2: the alternate class only.
        FlavourCase{"Mode2IgnoresPrimary", 2, 1, 0, false, Event::Count, 0, 2, true, {A}},
        FlavourCase{"Mode2KeepsCounting", 2, 1, 2, false, Event::Count, 2, 2, true, {A}},
        FlavourCase{"Mode2OpenUsesAlternate", 2, 1, 1, false, Event::Open, 0, 2, true, {A}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LinkTest, UndecidedTriesBothClassesAgainOnEveryCall) {
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 0);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 0);
    // Two counts times two classes: a fruitless count stores no decision, so the second one starts
    // with the primary class again.
    EXPECT_EQ(sim.ClassQueries().size(), 4u);
    Attach("late", Flavour::Alternate);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
    EXPECT_EQ(CurrentDriverMode(), 2);
}

TEST_F(LinkTest, ResetLibraryStartsAfresh) {
    // Leaves mode 2 and an open slot 0, so the checks after the reset cannot pass on values that
    // were there from the start.
    OpenLogger(Flavour::Alternate);
    ResetLibrary();
    EXPECT_EQ(CurrentDriverMode(), 0);
    EXPECT_TRUE(SameGuid(CurrentActiveInterfaceGuid(), kPrimaryInterfaceGuid));
    const DeviceSlot s = SlotSnapshot(0);
    EXPECT_EQ(s.hDevice, 0);
    EXPECT_EQ(s.hWritePipe, 0);
    EXPECT_EQ(s.hReadPipe, 0);
}

}  // namespace
}  // namespace hxlink::test
