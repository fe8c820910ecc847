// Enumeration: a member whose path cannot be read ends a count, a set that cannot be built means
// no logger, and device paths that leave no room for a pipe suffix are not opened.
#include "enumeration.h"

#include <ostream>
#include <string>

#include "link_fixture.h"

namespace hxlink::test {
namespace {

struct CountCase {
    const char* name;
    int primaries;
    int32_t failDetailAt;  // -1: none
    bool failClassDevs;
    int32_t expectedCount;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class CountWithFaults : public LinkTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountWithFaults, StopsAtTheFirstUnreadableMember) {
    const CountCase& c = GetParam();
    for (int i = 0; i < c.primaries; ++i) Attach("m" + std::to_string(i), Flavour::Primary);
    sim.FailDetailAtMember(c.failDetailAt);
    sim.FailClassDevs(c.failClassDevs);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), c.expectedCount);
    EXPECT_EQ(sim.OpenSetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, CountWithFaults,
                         ::testing::Values(CountCase{"AllReadable", 3, -1, false, 3},
                                           CountCase{"ThirdUnreadable", 3, 2, false, 2},
                                           CountCase{"SecondUnreadableHidesThird", 3, 1, false, 1},
                                           CountCase{"FirstUnreadable", 3, 0, false, 0},
                                           CountCase{"NoSet", 3, -1, true, 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(LinkTest, UnreadableMemberCannotBeOpened) {
    Attach("m0", Flavour::Primary);
    Attach("m1", Flavour::Primary);
    ASSERT_EQ(HxLinkKit_GetConnectNum(), 2);
    sim.FailDetailAtMember(1);
    EXPECT_EQ(HxLinkKit_OpenDevice(1), -1);
    EXPECT_EQ(HxLinkKit_OpenDevice(0), 0);
    EXPECT_EQ(sim.OpenSetCount(), 0);
}

// The backend, like SetupAPI, refuses a detail whose cbSize is not this architecture's fixed
// size; a count above zero shows the library set it right.
TEST_F(LinkTest, DetailSizeFitsThisArchitecture) {
    Attach("m0", Flavour::Primary);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
}

// Device path of a member named with n characters: "\\?\sim#" + name + "#{GUID}".
std::string NameForPathLength(size_t pathLength) {
    const size_t overhead = sim::SimBackend::DevicePathFor("", Flavour::Primary).size();
    return std::string(pathLength - overhead, 'x');
}

struct PathCase {
    const char* name;
    size_t pathLength;
    Flavour flavour;
    int32_t expectedOpen;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PathLength : public LinkTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathLength, LongestPathLeavesRoomForTheLongestSuffix) {
    const PathCase& c = GetParam();
    const std::string name = NameForPathLength(c.pathLength);
    ASSERT_EQ(sim::SimBackend::DevicePathFor(name, c.flavour).size(), c.pathLength);
    Attach(name, c.flavour);
    EXPECT_EQ(HxLinkKit_OpenDevice(0), c.expectedOpen);
    const DeviceSlot s = SlotSnapshot(0);
    if (c.expectedOpen == 0) {
        EXPECT_TRUE(IsOpenHandle(s.hReadPipe));
        const std::vector<std::string> paths = sim.OpenedPaths();
        ASSERT_EQ(paths.size(), 3u);
        EXPECT_EQ(paths[0].size(), c.pathLength);
    } else {
        EXPECT_EQ(s.hDevice, kInvalidHandle);
        EXPECT_EQ(s.hWritePipe, kInvalidHandle);
        EXPECT_EQ(s.hReadPipe, kInvalidHandle);
        EXPECT_TRUE(sim.OpenedPaths().empty()) << "nothing is opened for such a path";
        EXPECT_EQ(sim.OpenHandleCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathLength,
    ::testing::Values(PathCase{"Primary1010Fits", 1010, Flavour::Primary, 0},
                      PathCase{"Alternate1010Fits", 1010, Flavour::Alternate, 0},
                      PathCase{"Primary1011TooLong", 1011, Flavour::Primary, -1},
                      PathCase{"Alternate1011TooLong", 1011, Flavour::Alternate, -1},
                      PathCase{"Primary1023TooLong", 1023, Flavour::Primary, -1},
                      PathCase{"Primary5000TooLong", 5000, Flavour::Primary, -1}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace hxlink::test
