// The driver mode's decision and how it persists: every row of the transition table, reached
// through a count or an open.
#include <ostream>
#include <string>
#include <vector>

#include "link/common/driver_mode.h"
#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// Runs the driver mode through its transitions and checks that a mode, once decided, is kept.
// FlavourCases supplies rows that pair a starting mode and a set of loggers with the expected
// outcome of one count or open; the parameterised test replays a row in that order and then
// inspects the library's state and the simulator's query log. The mode is library-wide state that
// outlives the logger it was decided on, so an earlier count is enough to set it up. Two plain
// tests cover the undecided mode and the reset.
enum class Event { Count, Open };

// A failed open shows as result -1 and a fruitless count as 0; neither changes the mode, so it
// stays at whatever it was before.
struct FlavourExpect {
    int32_t result;  // count, or the open's result
    int32_t mode;
    bool alternateActive;
    std::vector<bool> queries;  // classes the event enumerated: true = alternate
};

// A row may leave out the fields that have a default. Designated initialisers must follow the
// declaration order, so moving a field here means reordering it in the rows as well.
struct FlavourCase {
    const char* name;
    // Decided by an earlier count on a logger of that flavour (0: undecided).
    int32_t modeBefore = 0;
    int primaries = 0;  // loggers attached when the event happens
    int alternates = 0;
    bool refusePrimaryOpen = false;  // the first-mode logger's driver refuses to open
    Event event;
    FlavourExpect expect;
};

void PrintTo(const FlavourCase& c, std::ostream* os) {
    *os << c.name;
}

// Googletest builds a new fixture for each row, and its set-up resets the library, so a mode
// decided in one row cannot leak into the next.
class FlavourTransitions : public LinkTest, public ::testing::WithParamInterface<FlavourCase> {};

TEST_P(FlavourTransitions, DecideOnceAndKeep) {
    const FlavourCase& c = GetParam();
    if (c.modeBefore != 0) {
        // DriverMode's values double as the numbers CurrentDriverMode reports, which is what lets
        // the row's integer be cast here.
        auto early = Attach("early", static_cast<DriverMode>(c.modeBefore));
        ASSERT_EQ(HxLinkKit_GetConnectNum(), 1);
        ASSERT_EQ(CurrentDriverMode(), c.modeBefore);
        // Only the decision may outlive this logger. Were it still attached, Mode2KeepsCounting
        // would count 3 instead of 2.
        sim.Detach("early");
    }
    for (int i = 0; i < c.primaries; ++i) {
        auto d = Attach("p" + std::to_string(i), DriverMode::SynchronousPipes);
        // ScriptedDevice::AllowOpen reads this list when the open comes, so it can be set after
        // Attach. The logger stays present; only the opening of its device endpoint is refused.
        if (c.refusePrimaryOpen) d->refused = {Endpoint::Device};
    }
    for (int i = 0; i < c.alternates; ++i)
        Attach("a" + std::to_string(i), DriverMode::OverlappedPipes);
    // The log covers the whole test, so the event's share starts here: at index 1 after an early
    // count that decided mode 1, at index 2 after one that decided mode 2.
    const size_t queriesBefore = sim.ClassQueries().size();

    const int32_t result =
        c.event == Event::Count ? HxLinkKit_GetConnectNum() : HxLinkKit_OpenDevice(0);

    EXPECT_EQ(result, c.expect.result);
    EXPECT_EQ(CurrentDriverMode(), c.expect.mode);
    const Guid active = CurrentActiveInterfaceGuid();
    EXPECT_TRUE(SameGuid(
        active, c.expect.alternateActive ? kAlternateInterfaceGuid : kPrimaryInterfaceGuid));
    const std::vector<Guid> queries = sim.ClassQueries();
    // A shorter log must end the test here, before the loop reads beyond it.
    ASSERT_EQ(queries.size() - queriesBefore, c.expect.queries.size());
    for (size_t i = 0; i < c.expect.queries.size(); ++i) {
        const Guid& want = c.expect.queries[i] ? kAlternateInterfaceGuid : kPrimaryInterfaceGuid;
        EXPECT_TRUE(SameGuid(queries[queriesBefore + i], want)) << "query " << i;
    }
    // This covers the early count as well as the event, and also the paths that find no logger or
    // fail to open one.
    EXPECT_EQ(sim.OpenSetCount(), 0) << "every information set is destroyed";
}

const bool P = false;
const bool A = true;

// The primary class is tried first, and the alternate one only if that yields nothing while the
// mode is 0. So one primary and two alternates count as 1, not 3, with the single query P. If the
// primary logger refuses to open, the queries are P then A and the mode becomes 2. With mode 1
// already decided, the same failure to find a primary ends after P.
std::vector<FlavourCase> FlavourCases() {
    return {
        // From 0.
        {.name = "NoneTriesBothAndStaysUndecided",
         .event = Event::Count,
         .expect = {.result = 0, .mode = 0, .alternateActive = false, .queries = {P, A}}},
        {.name = "PrimaryDecidesMode1",
         .primaries = 2,
         .event = Event::Count,
         .expect = {.result = 2, .mode = 1, .alternateActive = false, .queries = {P}}},
        {.name = "AlternateOnlyDecidesMode2",
         .alternates = 3,
         .event = Event::Count,
         .expect = {.result = 3, .mode = 2, .alternateActive = true, .queries = {P, A}}},
        {.name = "BothAttachedFirstFlavourWins",
         .primaries = 1,
         .alternates = 2,
         .event = Event::Count,
         .expect = {.result = 1, .mode = 1, .alternateActive = false, .queries = {P}}},
        {.name = "OpenDecidesWithoutCount",
         .alternates = 1,
         .event = Event::Open,
         .expect = {.result = 0, .mode = 2, .alternateActive = true, .queries = {P, A}}},
        {.name = "OpenOfPrimaryDecidesMode1",
         .primaries = 1,
         .event = Event::Open,
         .expect = {.result = 0, .mode = 1, .alternateActive = false, .queries = {P}}},
        {.name = "RefusedDriverFallsBackToAlternate",
         .primaries = 1,
         .alternates = 1,
         .refusePrimaryOpen = true,
         .event = Event::Open,
         .expect = {.result = 0, .mode = 2, .alternateActive = true, .queries = {P, A}}},
        {.name = "OpenWithNothingStaysUndecided",
         .event = Event::Open,
         .expect = {.result = -1, .mode = 0, .alternateActive = false, .queries = {P, A}}},
        // From 1: never a fallback.
        {.name = "Mode1IgnoresAlternate",
         .modeBefore = 1,
         .alternates = 1,
         .event = Event::Count,
         .expect = {.result = 0, .mode = 1, .alternateActive = false, .queries = {P}}},
        {.name = "Mode1OpenIgnoresAlternate",
         .modeBefore = 1,
         .alternates = 1,
         .event = Event::Open,
         .expect = {.result = -1, .mode = 1, .alternateActive = false, .queries = {P}}},
        {.name = "Mode1KeepsCounting",
         .modeBefore = 1,
         .primaries = 2,
         .alternates = 1,
         .event = Event::Count,
         .expect = {.result = 2, .mode = 1, .alternateActive = false, .queries = {P}}},
        // From 2: the alternate class only.
        {.name = "Mode2IgnoresPrimary",
         .modeBefore = 2,
         .primaries = 1,
         .event = Event::Count,
         .expect = {.result = 0, .mode = 2, .alternateActive = true, .queries = {A}}},
        {.name = "Mode2KeepsCounting",
         .modeBefore = 2,
         .primaries = 1,
         .alternates = 2,
         .event = Event::Count,
         .expect = {.result = 2, .mode = 2, .alternateActive = true, .queries = {A}}},
        {.name = "Mode2OpenUsesAlternate",
         .modeBefore = 2,
         .primaries = 1,
         .alternates = 1,
         .event = Event::Open,
         .expect = {.result = 0, .mode = 2, .alternateActive = true, .queries = {A}}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, FlavourTransitions, ::testing::ValuesIn(FlavourCases()),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LinkTest, UndecidedTriesBothClassesAgainOnEveryCall) {
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 0);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 0);
    // Each of the two counts asked for both classes, 2 x 2, because finding nothing decides
    // nothing.
    EXPECT_EQ(sim.ClassQueries().size(), 4u);
    // A logger attached after fruitless counts is still found, and it then decides the mode.
    Attach("late", DriverMode::OverlappedPipes);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
    EXPECT_EQ(CurrentDriverMode(), 2);
}

TEST_F(LinkTest, ResetLibraryStartsAfresh) {
    OpenLogger(DriverMode::OverlappedPipes);
    ResetLibrary();
    EXPECT_EQ(CurrentDriverMode(), 0);
    EXPECT_TRUE(SameGuid(CurrentActiveInterfaceGuid(), kPrimaryInterfaceGuid));
    const DeviceSlot s = SlotSnapshot(0);
    // A reset slot holds 0 in its handles, not kInvalidHandle; IsOpenHandle treats both as not
    // open.
    EXPECT_EQ(s.hDevice, 0);
    EXPECT_EQ(s.hWritePipe, 0);
    EXPECT_EQ(s.hReadPipe, 0);
}

}  // namespace
}  // namespace hxlink::test
