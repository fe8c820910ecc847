// The simulated backend's own promises that the engine and dialog tests build on.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

TEST(SimBackendPaths, DevicePathNamesTheClass) {
    EXPECT_EQ(sim::SimBackend::DevicePathFor("x", DriverMode::SynchronousPipes),
              "\\\\?\\sim#x#{483828F9-87D8-4176-86A1-897A4A532105}");
    EXPECT_EQ(sim::SimBackend::DevicePathFor("y", DriverMode::OverlappedPipes),
              "\\\\?\\sim#y#{89E44822-D3AD-4713-BFFB-18F70ECF2924}");
}

TEST_F(LinkTest, MembersAreOrderedByNameBytewise) {
    Attach("b", DriverMode::SynchronousPipes);
    Attach("a", DriverMode::SynchronousPipes);
    Attach("B", DriverMode::SynchronousPipes);
    ASSERT_EQ(HxLinkKit_GetConnectNum(), 3);
    const char* expected[] = {"B", "a", "b"};
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(HxLinkKit_OpenDevice(i), 0);
        EXPECT_EQ(sim.OpenedPaths().back(),
                  sim::SimBackend::DevicePathFor(expected[i], DriverMode::SynchronousPipes) +
                      "\\if000pipe002");
    }
}

TEST_F(LinkTest, AbsentLoggerIsNotListed) {
    auto gone = Attach("a", DriverMode::SynchronousPipes);
    Attach("b", DriverMode::SynchronousPipes);
    gone->present = false;
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
    gone->present = true;
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 2);
    sim.Detach("a");
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
    Attach("a", DriverMode::SynchronousPipes);
    EXPECT_EQ(HxLinkKit_GetConnectNum(), 2);
}

// Every operation on the handles of an unplugged logger fails with the same error.
TEST_F(LinkTest, UnpluggedLoggersHandlesFail) {
    OpenLogger(DriverMode::OverlappedPipes);
    const DeviceSlot s = SlotSnapshot(0);
    sim.Detach("logger0");
    OsBackend& os = sim;
    unsigned char buffer[64] = {};
    uint32_t n = 0;
    const std::vector<std::pair<const char*, std::function<bool()>>> ops = {
        {"read",
         [&] {
             hxlink::Overlapped ov{};
             return os.ReadFile(s.hReadPipe, buffer, 64, &n, &ov);
         }},
        {"write",
         [&] {
             hxlink::Overlapped ov{};
             return os.WriteFile(s.hWritePipe, buffer, 64, &n, &ov);
         }},
        {"control",
         [&] { return os.DeviceIoControl(s.hDevice, 0x23004A, buffer, 8, buffer, 32, &n); }},
    };
    for (const auto& [name, op] : ops) {
        EXPECT_FALSE(op()) << name;
        EXPECT_EQ(os.GetLastError(), kErrorDeviceNotConnected) << name;
    }
    EXPECT_EQ(HxLinkKit_OpenDevice(0), -1);
}

TEST_F(LinkTest, PendingReadOfUnpluggedLoggerEndsInFailure) {
    OpenLogger(DriverMode::OverlappedPipes);
    const DeviceSlot s = SlotSnapshot(0);
    OsBackend& os = sim;
    hxlink::Overlapped ov{};
    ov.event = os.CreateEventA();
    unsigned char buffer[64] = {};
    uint32_t n = 0;
    ASSERT_FALSE(os.ReadFile(s.hReadPipe, buffer, 64, &n, &ov));
    ASSERT_EQ(os.GetLastError(), kErrorIoPending);
    sim.Detach("logger0");
    MarkStart();
    EXPECT_EQ(os.WaitForMultipleObjects(1, &ov.event, true, 1000), kWaitObject0);
    EXPECT_EQ(ElapsedMs(), 0);
    EXPECT_FALSE(os.GetOverlappedResult(s.hReadPipe, &ov, &n, true));
    EXPECT_EQ(os.GetLastError(), kErrorDeviceNotConnected);
    EXPECT_TRUE(os.CloseHandle(ov.event));
    EXPECT_EQ(sim.PendingCount(), 0);
}

TEST_F(LinkTest, OverlappedHandleNeedsARecord) {
    OpenLogger(DriverMode::OverlappedPipes);
    unsigned char buffer[64] = {};
    uint32_t n = 0;
    OsBackend& os = sim;
    EXPECT_FALSE(os.ReadFile(SlotSnapshot(0).hReadPipe, buffer, 64, &n, nullptr));
    EXPECT_EQ(os.GetLastError(), kErrorInvalidParameter);
}

TEST_F(LinkTest, CollectingWithoutWaitingReportsIncomplete) {
    OpenLogger(DriverMode::OverlappedPipes);
    const DeviceSlot s = SlotSnapshot(0);
    OsBackend& os = sim;
    hxlink::Overlapped ov{};
    ov.event = os.CreateEventA();
    unsigned char buffer[64] = {};
    uint32_t n = 0;
    ASSERT_FALSE(os.ReadFile(s.hReadPipe, buffer, 64, &n, &ov));
    EXPECT_FALSE(os.GetOverlappedResult(s.hReadPipe, &ov, &n, false));
    EXPECT_EQ(os.GetLastError(), 996u);  // ERROR_IO_INCOMPLETE
    EXPECT_TRUE(os.CancelIo(s.hReadPipe));
    EXPECT_FALSE(os.GetOverlappedResult(s.hReadPipe, &ov, &n, true));
    EXPECT_EQ(os.GetLastError(), kErrorOperationAborted);
    os.CloseHandle(ov.event);
}

// The engine runs its transfer on a worker thread while the dialog's thread waits.
TEST_F(LinkTest, UsableFromAnotherThread) {
    auto d = OpenLogger(DriverMode::OverlappedPipes);
    d->otherwise = Step{WriteOutcome{}, {{Frame(0x5C), 250}}};
    int32_t sent = -99;
    int32_t received = -99;
    uint32_t got = 0;
    unsigned char buffer[64] = {};
    std::thread worker([&] {
        const unsigned char command[64] = {0x01};
        for (int i = 0; i < 20; ++i) {
            sent = HxLinkKit_SndData(0, command, 64);
            buffer[0] = 0;
            received = HxLinkKit_RcvData(0, buffer, 2, &got, 0);
            if (sent != 0 || received != 0) return;
        }
    });
    worker.join();
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(received, 0);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(buffer[0], 0x5C);
    EXPECT_EQ(ElapsedMs(), 20 * 250);
    EXPECT_EQ(d->writes.size(), 20u);
}

}  // namespace
}  // namespace hxlink::test
