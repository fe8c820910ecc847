// Enumeration: a member whose path cannot be read ends a count, a set that cannot be built means
// no logger, and device paths that leave no room for a pipe suffix are not opened.
#include "link/enumeration.h"

#include <ostream>
#include <stdexcept>
#include <string>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// Drives the library's count and open calls against a simulated device set in which chosen steps
// fail. The two tables run through fixtures derived from LinkTest, and each case attaches its
// loggers and arms its faults before the call it checks. ThrowingDetail wraps the same simulated
// backend and is swapped in through SetBackend, so that the library meets an exception where the
// tables give it a failure return. The fault tests also check that no information set stays open
// afterwards.
struct CountCase {
    const char* name;
    int primaries;
    // Zero-based position in the enumeration: 2 makes the third member unreadable.
    int32_t failDetailAt;  // -1: none
    // Fails the step before any member is looked at, so the number of attached loggers no longer
    // matters.
    bool failClassDevs;
    int32_t expectedCount;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class CountWithFaults : public LinkTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountWithFaults, StopsAtTheFirstUnreadableMember) {
    const CountCase& c = GetParam();
    for (int i = 0; i < c.primaries; ++i)
        Attach("m" + std::to_string(i), DriverMode::SynchronousPipes);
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
    Attach("m0", DriverMode::SynchronousPipes);
    Attach("m1", DriverMode::SynchronousPipes);
    ASSERT_EQ(HxLinkKit_GetConnectNum(), 2);
    sim.FailDetailAtMember(1);
    EXPECT_EQ(HxLinkKit_OpenDevice(1), -1);
    EXPECT_EQ(HxLinkKit_OpenDevice(0), 0);
    EXPECT_EQ(sim.OpenSetCount(), 0);
}

// The backend, like SetupAPI, refuses a detail whose cbSize is not this architecture's fixed
// size; a count above zero shows the library set it right.
TEST_F(LinkTest, DetailSizeFitsThisArchitecture) {
    Attach("m0", DriverMode::SynchronousPipes);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
}

// Device path of a member named with n characters: "\\?\sim#" + name + "#{GUID}".
std::string NameForPathLength(size_t pathLength) {
    const size_t overhead = sim::SimBackend::DevicePathFor("", DriverMode::SynchronousPipes).size();
    return std::string(pathLength - overhead, 'x');
}

struct PathCase {
    const char* name;
    size_t pathLength;
    DriverMode mode;
    int32_t expectedOpen;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PathLength : public LinkTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathLength, LongestPathLeavesRoomForTheLongestSuffix) {
    const PathCase& c = GetParam();
    const std::string name = NameForPathLength(c.pathLength);
    ASSERT_EQ(sim::SimBackend::DevicePathFor(name, c.mode).size(), c.pathLength);
    Attach(name, c.mode);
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
    ::testing::Values(PathCase{"Primary1010Fits", 1010, DriverMode::SynchronousPipes, 0},
                      PathCase{"Alternate1010Fits", 1010, DriverMode::OverlappedPipes, 0},
                      PathCase{"Primary1011TooLong", 1011, DriverMode::SynchronousPipes, -1},
                      PathCase{"Alternate1011TooLong", 1011, DriverMode::OverlappedPipes, -1},
                      PathCase{"Primary1023TooLong", 1023, DriverMode::SynchronousPipes, -1},
                      PathCase{"Primary5000TooLong", 5000, DriverMode::SynchronousPipes, -1}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace hxlink::test

namespace hxlink::test {
namespace {

// Forwards to the simulated backend, but reading the detail of one member throws.
class ThrowingDetail final : public OsBackend {
  public:
    // Keeps only a reference, so the inner backend must outlive this object. The member is a
    // zero-based enumeration index.
    ThrowingDetail(OsBackend& inner, uint32_t member) : inner_(inner), member_(member) {}
    OsHandle SetupDiGetClassDevs(const Guid& g) override { return inner_.SetupDiGetClassDevs(g); }
    bool SetupDiEnumDeviceInterfaces(OsHandle s, const Guid& g, uint32_t i,
                                     DeviceInterfaceData* d) override {
        // The detail call carries no index, so the one enumerated last is remembered here. This
        // relies on each member's detail being read before the next member is enumerated.
        current_ = i;
        return inner_.SetupDiEnumDeviceInterfaces(s, g, i, d);
    }
    bool SetupDiGetDeviceInterfaceDetail(OsHandle s, DeviceInterfaceData* d, void* detail,
                                         uint32_t size, uint32_t* required) override {
        // A call without a buffer, the usual SetupAPI way to ask for the required size, still
        // passes through. The exception comes only when the detail itself is to be filled in.
        if (detail && current_ == member_) throw std::runtime_error("detail");
        return inner_.SetupDiGetDeviceInterfaceDetail(s, d, detail, size, required);
    }
    bool SetupDiDestroyDeviceInfoList(OsHandle s) override {
        return inner_.SetupDiDestroyDeviceInfoList(s);
    }
    OsHandle CreateFileA(const char* p, uint32_t a, uint32_t sh, uint32_t c, uint32_t f) override {
        return inner_.CreateFileA(p, a, sh, c, f);
    }
    bool CloseHandle(OsHandle h) override { return inner_.CloseHandle(h); }
    bool ReadFile(OsHandle h, void* b, uint32_t n, uint32_t* d, Overlapped* o) override {
        return inner_.ReadFile(h, b, n, d, o);
    }
    bool WriteFile(OsHandle h, const void* b, uint32_t n, uint32_t* d, Overlapped* o) override {
        return inner_.WriteFile(h, b, n, d, o);
    }
    bool PeekNamedPipe(OsHandle h, void* b, uint32_t n, uint32_t* r, uint32_t* t,
                       uint32_t* l) override {
        return inner_.PeekNamedPipe(h, b, n, r, t, l);
    }
    OsHandle CreateEventA() override { return inner_.CreateEventA(); }
    uint32_t WaitForMultipleObjects(uint32_t n, const OsHandle* h, bool all, uint32_t ms) override {
        return inner_.WaitForMultipleObjects(n, h, all, ms);
    }
    bool CancelIo(OsHandle h) override { return inner_.CancelIo(h); }
    bool GetOverlappedResult(OsHandle h, Overlapped* o, uint32_t* d, bool w) override {
        return inner_.GetOverlappedResult(h, o, d, w);
    }
    bool DeviceIoControl(OsHandle h, uint32_t c, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* r) override {
        return inner_.DeviceIoControl(h, c, in, inSize, out, outSize, r);
    }
    uint32_t GetLastError() override { return inner_.GetLastError(); }

  private:
    OsBackend& inner_;
    uint32_t member_;
    uint32_t current_ = 0;
};

TEST_F(LinkTest, ExceptionInsideAStepEndsTheEnumerationThere) {
    for (int i = 0; i < 3; ++i) Attach("m" + std::to_string(i), DriverMode::SynchronousPipes);
    ThrowingDetail throwing(sim, 1);
    SetBackend(&throwing);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
    EXPECT_EQ(HxLinkKit_OpenDevice(1), -1);
    EXPECT_EQ(HxLinkKit_OpenDevice(0), 0);
    EXPECT_EQ(sim.OpenSetCount(), 0);
    HxLinkKit_CloseDevice(0);
    SetBackend(&sim);
}

}  // namespace
}  // namespace hxlink::test
