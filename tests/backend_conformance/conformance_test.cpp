// One suite over the backend seam, run on the simulated backend and on the platform's own (the
// POSIX stand-in, or the Win32 backend under wine): the fake that the virtual-time tests rely on
// must keep the same rules as the real ones (link/os/backend.h). Real backends run in real time
// with generous bounds; the simulated one on its virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/common/driver_mode.h"
#include "tests/backend_conformance/rig.h"

namespace hxtest::conform {
namespace {

using namespace hxlink;
using Frame = std::array<unsigned char, 64>;

// Answers each write with the same bytes after delayMs; keeps what it was sent.
class EchoDevice final : public Device {
  public:
    hxlink::sim::WriteOutcome OnWrite(const uint8_t* data, uint32_t length,
                                      std::vector<hxlink::sim::Reply>& replies) override {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_.emplace_back(data, data + length);
        replies.push_back({std::vector<uint8_t>(data, data + length), delayMs.load()});
        return {};
    }
    std::vector<std::vector<uint8_t>> Writes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }
    std::atomic<uint32_t> delayMs{0};

  private:
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> writes_;
};

Frame Filled(unsigned char first) {
    Frame f{};
    f.fill(0x5A);
    f[0] = first;
    return f;
}

struct SimKind {
    static std::unique_ptr<Rig> Make() { return MakeSimRig(); }
};
struct PlatformKind {
    static std::unique_ptr<Rig> Make() { return MakePlatformRig(); }
};

template <typename Kind>
class Conformance : public ::testing::Test {
  protected:
    void SetUp() override { rig = Kind::Make(); }

    // One logger "kp" of the flavour, served, with both pipes opened as the core opens them.
    void ServeAndOpen(DriverMode mode) {
        device = std::make_shared<EchoDevice>();
        rig->Add("kp", mode, device);
        std::string error;
        ASSERT_TRUE(rig->Start(&error)) << error;
        const bool first = mode == DriverMode::SynchronousPipes;
        const std::string path = rig->DevicePath("kp");
        const uint32_t flags = first ? kFileAttributeNormal : kFileFlagOverlapped;
        writePipe = Open(path + (first ? "\\if000pipe003" : "\\PIPE03"), flags);
        readPipe = Open(path + (first ? "\\if000pipe002" : "\\PIPE02"), flags);
        ASSERT_NE(writePipe, kInvalidHandle) << Os().GetLastError();
        ASSERT_NE(readPipe, kInvalidHandle) << Os().GetLastError();
    }
    OsHandle Open(const std::string& path, uint32_t flags) {
        return Os().CreateFileA(path.c_str(), kGenericRead | kGenericWrite,
                                kFileShareRead | kFileShareWrite, kOpenExisting, flags);
    }
    void TearDown() override {
        for (OsHandle h : {writePipe, readPipe})
            if (h != kInvalidHandle) Os().CloseHandle(h);
        rig.reset();
    }
    OsBackend& Os() { return rig->Os(); }

    // Writes one frame on the overlapped write pipe and collects it.
    void WriteOverlapped(const Frame& f) {
        Overlapped ov{};
        ov.event = Os().CreateEventA();
        uint32_t n = 0;
        bool ok = Os().WriteFile(writePipe, f.data(), 64, &n, &ov);
        if (!ok && Os().GetLastError() == kErrorIoPending)
            ok = Os().GetOverlappedResult(writePipe, &ov, &n, true);
        EXPECT_TRUE(ok) << Os().GetLastError();
        EXPECT_EQ(n, 64u);
        Os().CloseHandle(ov.event);
    }
    // Bytes waiting on the read pipe, once something is there (0 if nothing came in 10 s).
    uint32_t WaitingOnceThere() {
        const int64_t end = rig->NowMs() + 10000;
        for (;;) {
            uint32_t total = 0;
            if (!Os().PeekNamedPipe(readPipe, nullptr, 0, nullptr, &total, nullptr)) return 0;
            if (total > 0 || rig->NowMs() > end) return total;
            rig->Pause(10);
        }
    }

    std::unique_ptr<Rig> rig;
    std::shared_ptr<EchoDevice> device;
    OsHandle writePipe = kInvalidHandle;
    OsHandle readPipe = kInvalidHandle;
};

using Kinds = ::testing::Types<SimKind, PlatformKind>;
class KindNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, SimKind> ? "Simulated" : "Platform";
    }
};
TYPED_TEST_SUITE(Conformance, Kinds, KindNames);

// ---- Enumeration ----

TYPED_TEST(Conformance, EnumerationListsThePresentInterfacesOfOneClass) {
    auto& os = this->Os();
    for (const char* name : {"kpa", "kpb"})
        this->rig->Add(name, DriverMode::SynchronousPipes, std::make_shared<EchoDevice>());
    this->rig->Add("kpc", DriverMode::OverlappedPipes, std::make_shared<EchoDevice>());
    std::string error;
    ASSERT_TRUE(this->rig->Start(&error)) << error;

    const OsHandle set = os.SetupDiGetClassDevs(kPrimaryInterfaceGuid);
    ASSERT_NE(set, kInvalidHandle) << os.GetLastError();
    std::vector<std::string> paths;
    for (uint32_t member = 0;; ++member) {
        DeviceInterfaceData data{};
        data.cbSize = sizeof data;
        if (!os.SetupDiEnumDeviceInterfaces(set, kPrimaryInterfaceGuid, member, &data)) {
            EXPECT_EQ(os.GetLastError(), kErrorNoMoreItems);
            break;
        }
        ASSERT_LT(member, 10u);
        uint32_t required = 0;
        ASSERT_FALSE(os.SetupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required));
        EXPECT_EQ(os.GetLastError(), kErrorInsufficientBuffer);
        ASSERT_GT(required, kDetailPathOffset);
        std::vector<unsigned char> detail(required, 0);
        const uint32_t fixed = kDetailFixedSize;
        std::copy_n(reinterpret_cast<const unsigned char*>(&fixed), 4, detail.begin());
        ASSERT_TRUE(
            os.SetupDiGetDeviceInterfaceDetail(set, &data, detail.data(), required, nullptr))
            << os.GetLastError();
        paths.emplace_back(reinterpret_cast<const char*>(detail.data() + kDetailPathOffset));
    }
    EXPECT_TRUE(os.SetupDiDestroyDeviceInfoList(set));
    // Other programs' loggers may be registered too (wine shares its registry); ours are there,
    // the other class's is not.
    for (const char* name : {"kpa", "kpb"})
        EXPECT_EQ(std::count(paths.begin(), paths.end(), this->rig->DevicePath(name)), 1) << name;
    EXPECT_EQ(std::count(paths.begin(), paths.end(), this->rig->DevicePath("kpc")), 0);
    // A path that nothing serves does not open.
    const std::string missing = this->rig->DevicePath("kpa") + "\\nothing";
    EXPECT_EQ(this->Open(missing, kFileAttributeNormal), kInvalidHandle);
    EXPECT_NE(os.GetLastError(), 0u);
}

// ---- Synchronous pipes (first flavour) ----

TYPED_TEST(Conformance, SynchronousReadTakesOneMessageOrGivesUpAtTheBound) {
    ASSERT_NO_FATAL_FAILURE(this->ServeAndOpen(DriverMode::SynchronousPipes));
    auto& os = this->Os();
    const Frame out = Filled(0x58);
    uint32_t n = 0;
    ASSERT_TRUE(os.WriteFile(this->writePipe, out.data(), 64, &n, nullptr)) << os.GetLastError();
    EXPECT_EQ(n, 64u);
    Frame in{};
    ASSERT_TRUE(os.ReadFile(this->readPipe, in.data(), 64, &n, nullptr)) << os.GetLastError();
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(in, out);
    ASSERT_EQ(this->device->Writes().size(), 1u);
    EXPECT_EQ(this->device->Writes()[0], std::vector<uint8_t>(out.begin(), out.end()));

    // Nothing comes: the read fails after about 5 s and the handle stays usable.
    const int64_t start = this->rig->NowMs();
    EXPECT_FALSE(os.ReadFile(this->readPipe, in.data(), 64, &n, nullptr));
    EXPECT_EQ(os.GetLastError(), kErrorSemTimeout);
    const int64_t waited = this->rig->NowMs() - start;
    EXPECT_GE(waited, 4900);
    EXPECT_LE(waited, this->rig->VirtualTime() ? 5000 : 30000);

    // An answer that comes a little later is waited for.
    this->device->delayMs = 300;
    ASSERT_TRUE(os.WriteFile(this->writePipe, out.data(), 64, &n, nullptr));
    ASSERT_TRUE(os.ReadFile(this->readPipe, in.data(), 64, &n, nullptr)) << os.GetLastError();
    EXPECT_EQ(in, out);
}

TYPED_TEST(Conformance, AnswerThatComesAfterAReopenReachesTheNewPipe) {
    ASSERT_NO_FATAL_FAILURE(this->ServeAndOpen(DriverMode::SynchronousPipes));
    auto& os = this->Os();
    // A late answer: the host gives up on it and opens the read pipe again before it comes.
    this->device->delayMs = 1500;
    const Frame out = Filled(0x77);
    uint32_t n = 0;
    ASSERT_TRUE(os.WriteFile(this->writePipe, out.data(), 64, &n, nullptr));
    ASSERT_TRUE(os.CloseHandle(this->readPipe));
    this->readPipe =
        this->Open(this->rig->DevicePath("kp") + "\\if000pipe002", kFileAttributeNormal);
    ASSERT_NE(this->readPipe, kInvalidHandle);
    Frame in{};
    ASSERT_TRUE(os.ReadFile(this->readPipe, in.data(), 64, &n, nullptr)) << os.GetLastError();
    EXPECT_EQ(in, out);
}

// ---- Looking without taking ----

TYPED_TEST(Conformance, PeekShowsWhatWaitsWithoutTakingIt) {
    ASSERT_NO_FATAL_FAILURE(this->ServeAndOpen(DriverMode::SynchronousPipes));
    auto& os = this->Os();
    uint32_t read = 9, total = 9, left = 9;
    ASSERT_TRUE(os.PeekNamedPipe(this->readPipe, nullptr, 0, &read, &total, &left))
        << os.GetLastError();
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(left, 0u);

    const Frame out = Filled(0x31);
    uint32_t n = 0;
    ASSERT_TRUE(os.WriteFile(this->writePipe, out.data(), 64, &n, nullptr));
    ASSERT_EQ(this->WaitingOnceThere(), 64u);
    unsigned char head[16] = {};
    ASSERT_TRUE(os.PeekNamedPipe(this->readPipe, head, 16, &read, &total, &left));
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(total, 64u);
    EXPECT_EQ(left, 48u);
    EXPECT_TRUE(std::equal(head, head + 16, out.begin()));
    // The message is still whole for the read.
    Frame in{};
    ASSERT_TRUE(os.ReadFile(this->readPipe, in.data(), 64, &n, nullptr));
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(in, out);
    ASSERT_TRUE(os.PeekNamedPipe(this->readPipe, nullptr, 0, nullptr, &total, nullptr));
    EXPECT_EQ(total, 0u);
}

// ---- Overlapped pipes (second flavour) ----

TYPED_TEST(Conformance, CancelledReadTakesNothingAndReleasesItsBuffer) {
    ASSERT_NO_FATAL_FAILURE(this->ServeAndOpen(DriverMode::OverlappedPipes));
    auto& os = this->Os();
    Frame first;
    first.fill(0xCC);
    Overlapped ov{};
    ov.event = os.CreateEventA();
    ASSERT_NE(ov.event, kInvalidHandle);
    uint32_t n = 7;
    ASSERT_FALSE(os.ReadFile(this->readPipe, first.data(), 64, &n, &ov));
    ASSERT_EQ(os.GetLastError(), kErrorIoPending);
    EXPECT_EQ(os.WaitForMultipleObjects(1, &ov.event, true, 100), kWaitTimeout);
    EXPECT_TRUE(os.CancelIo(this->readPipe));
    EXPECT_FALSE(os.GetOverlappedResult(this->readPipe, &ov, &n, true));
    EXPECT_EQ(os.GetLastError(), kErrorOperationAborted);
    EXPECT_EQ(n, 0u);

    // What comes afterwards is the next read's, and the cancelled buffer is left alone.
    this->device->delayMs = 200;
    const Frame out = Filled(0x44);
    this->WriteOverlapped(out);
    Frame second{};
    bool ok = os.ReadFile(this->readPipe, second.data(), 64, &n, &ov);
    if (!ok) {
        ASSERT_EQ(os.GetLastError(), kErrorIoPending);
        ASSERT_EQ(os.WaitForMultipleObjects(1, &ov.event, true, 10000), kWaitObject0);
        ok = os.GetOverlappedResult(this->readPipe, &ov, &n, true);
    }
    ASSERT_TRUE(ok) << os.GetLastError();
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(second, out);
    Frame untouched;
    untouched.fill(0xCC);
    EXPECT_EQ(first, untouched);
    os.CloseHandle(ov.event);
}

TYPED_TEST(Conformance, ReadThatCompletedAtOnceReportsThroughItsRecordToo) {
    ASSERT_NO_FATAL_FAILURE(this->ServeAndOpen(DriverMode::OverlappedPipes));
    auto& os = this->Os();
    const Frame out = Filled(0x27);
    this->WriteOverlapped(out);
    ASSERT_EQ(this->WaitingOnceThere(), 64u);
    Overlapped ov{};
    ov.event = os.CreateEventA();
    Frame in{};
    uint32_t n = 0;
    const bool atOnce = os.ReadFile(this->readPipe, in.data(), 64, &n, &ov);
    if (!atOnce) {
        ASSERT_EQ(os.GetLastError(), kErrorIoPending);
        ASSERT_EQ(os.WaitForMultipleObjects(1, &ov.event, true, 10000), kWaitObject0);
    }
    // Either way the event is signalled and the record gives the outcome.
    EXPECT_EQ(os.WaitForMultipleObjects(1, &ov.event, true, 0), kWaitObject0);
    uint32_t collected = 0;
    EXPECT_TRUE(os.GetOverlappedResult(this->readPipe, &ov, &collected, true)) << os.GetLastError();
    EXPECT_EQ(collected, 64u);
    EXPECT_EQ(in, out);
    os.CloseHandle(ov.event);
}

TYPED_TEST(Conformance, CancelOnAnotherThreadLeavesTheTransferAlone) {
    ASSERT_NO_FATAL_FAILURE(this->ServeAndOpen(DriverMode::OverlappedPipes));
    auto& os = this->Os();
    Overlapped ov{};
    ov.event = os.CreateEventA();
    Frame in{};
    uint32_t n = 0;
    ASSERT_FALSE(os.ReadFile(this->readPipe, in.data(), 64, &n, &ov));
    ASSERT_EQ(os.GetLastError(), kErrorIoPending);
    std::thread other([&] { os.CancelIo(this->readPipe); });
    other.join();
    EXPECT_EQ(os.WaitForMultipleObjects(1, &ov.event, true, 0), kWaitTimeout);

    const Frame out = Filled(0x66);
    this->WriteOverlapped(out);
    ASSERT_EQ(os.WaitForMultipleObjects(1, &ov.event, true, 10000), kWaitObject0);
    ASSERT_TRUE(os.GetOverlappedResult(this->readPipe, &ov, &n, true)) << os.GetLastError();
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(in, out);
    os.CloseHandle(ov.event);
}

// ---- Handles ----

TYPED_TEST(Conformance, ClosedAndClearedHandlesFailWithoutEffect) {
    ASSERT_NO_FATAL_FAILURE(this->ServeAndOpen(DriverMode::SynchronousPipes));
    auto& os = this->Os();
    ASSERT_TRUE(os.CloseHandle(this->readPipe));
    // Where the value may already name another thread's new object, one never handed out
    // stands in for it: calling with it could close or read someone else's handle.
    constexpr OsHandle kNeverIssued = 0x3FFFFFF0;
    const OsHandle closed = this->rig->ReusesClosedHandles() ? kNeverIssued : this->readPipe;
    this->readPipe = kInvalidHandle;
    Frame in{};
    uint32_t n = 0;
    for (OsHandle h : {closed, OsHandle{0}}) {
        EXPECT_FALSE(os.ReadFile(h, in.data(), 64, &n, nullptr));
        EXPECT_EQ(os.GetLastError(), kErrorInvalidHandle);
        EXPECT_FALSE(os.CloseHandle(h));
        EXPECT_EQ(os.GetLastError(), kErrorInvalidHandle);
    }
    // The other pipe is not affected.
    const Frame out = Filled(1);
    EXPECT_TRUE(os.WriteFile(this->writePipe, out.data(), 64, &n, nullptr)) << os.GetLastError();
}

}  // namespace
}  // namespace hxtest::conform
