// Opening a slot by device path: the logger named is the one reached, wherever it stands in the
// enumeration now, and a path no logger has opens nothing.
#include "link/connection.h"

#include <string>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

TEST_F(LinkTest, PathReachesItsLoggerAfterAnEarlierOneLeft) {
    auto a = Attach("a", DriverMode::SynchronousPipes);
    auto b = Attach("b", DriverMode::SynchronousPipes);
    auto c = Attach("c", DriverMode::SynchronousPipes);
    ASSERT_EQ(HxLinkKit_GetConnectNum(), 3);
    sim.Detach("a");  // c is now the second member, no longer the third

    const std::string path = sim::SimBackend::DevicePathFor("c", DriverMode::SynchronousPipes);
    ASSERT_EQ(OpenDeviceAtPath(2, path.c_str()), 0);
    EXPECT_EQ(sim.OpenedPaths().front(), path);
    const unsigned char frame[64] = {7};
    EXPECT_EQ(HxLinkKit_SndData(2, frame, 64), 0);
    EXPECT_EQ(c->writes.size(), 1u);
    EXPECT_TRUE(b->writes.empty());
    EXPECT_TRUE(a->writes.empty());
}

TEST_F(LinkTest, PathOfNoLoggerOpensNothing) {
    Attach("a", DriverMode::SynchronousPipes);
    ASSERT_EQ(HxLinkKit_GetConnectNum(), 1);
    const std::vector<std::string> paths = {
        sim::SimBackend::DevicePathFor("b", DriverMode::SynchronousPipes),
        sim::SimBackend::DevicePathFor("a", DriverMode::OverlappedPipes),  // another mode's class
        "",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(OpenDeviceAtPath(0, path.c_str()), -1);
        EXPECT_EQ(SlotSnapshot(0).hDevice, kInvalidHandle);
    }
    EXPECT_EQ(OpenDeviceAtPath(0, nullptr), -1);
    EXPECT_TRUE(sim.OpenedPaths().empty());
    EXPECT_EQ(sim.OpenHandleCount(), 0);
}

TEST_F(LinkTest, PathOpenDecidesTheFlavourAndClosesOnAPipeFailure) {
    auto d = Attach("a", DriverMode::OverlappedPipes);
    d->refused = {Endpoint::ReadPipe};
    const std::string path = sim::SimBackend::DevicePathFor("a", DriverMode::OverlappedPipes);
    EXPECT_EQ(OpenDeviceAtPath(4, path.c_str()), -2);
    EXPECT_EQ(CurrentDriverMode(), 2);
    EXPECT_EQ(sim.OpenHandleCount(), 0);
    d->refused.clear();
    EXPECT_EQ(OpenDeviceAtPath(4, path.c_str()), 0);
    EXPECT_TRUE(IsOpenHandle(SlotSnapshot(4).hReadPipe));
}

}  // namespace
}  // namespace hxlink::test
