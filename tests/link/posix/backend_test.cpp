// The POSIX backend on its own, against real sockets in a temporary device root.
#include "link/os/backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/link/posix/raw_endpoint.h"
#include "tests/link/posix/standin_fixture.h"

namespace {

using hxlink::OsHandle;
using hxtest::Bytes;
using hxtest::RawEndpoint;

constexpr hxlink::Guid kPrimary{
    0x483828F9, 0x87D8, 0x4176, {0x86, 0xA1, 0x89, 0x7A, 0x4A, 0x53, 0x21, 0x05}};
constexpr hxlink::Guid kAlternate{
    0x89E44822, 0xD3AD, 0x4713, {0xBF, 0xFB, 0x18, 0xF7, 0x0E, 0xCF, 0x29, 0x24}};

constexpr uint32_t kRw = hxlink::kGenericRead | hxlink::kGenericWrite;
constexpr uint32_t kShare = hxlink::kFileShareRead | hxlink::kFileShareWrite;

hxlink::OsBackend& B() {
    return hxlink::PlatformBackend();
}

OsHandle Open(const std::string& path, bool overlapped = false) {
    return B().CreateFileA(path.c_str(), kRw, kShare, hxlink::kOpenExisting,
                           overlapped ? hxlink::kFileFlagOverlapped : hxlink::kFileAttributeNormal);
}

int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

// The device paths an enumeration of a class yields, through the Windows-shaped protocol.
std::vector<std::string> Enumerate(const hxlink::Guid& guid, uint32_t* endError) {
    std::vector<std::string> paths;
    const OsHandle set = B().SetupDiGetClassDevs(guid);
    EXPECT_NE(set, hxlink::kInvalidHandle);
    for (uint32_t i = 0;; ++i) {
        hxlink::DeviceInterfaceData data{};
        data.cbSize = sizeof data;
        if (!B().SetupDiEnumDeviceInterfaces(set, guid, i, &data)) {
            *endError = B().GetLastError();
            break;
        }
        uint32_t required = 0;
        EXPECT_FALSE(B().SetupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required));
        EXPECT_EQ(B().GetLastError(), hxlink::kErrorInsufficientBuffer);
        std::vector<char> detail(required);
        const uint32_t cbSize = hxlink::kDetailFixedSize;
        std::memcpy(detail.data(), &cbSize, sizeof cbSize);
        EXPECT_TRUE(
            B().SetupDiGetDeviceInterfaceDetail(set, &data, detail.data(), required, nullptr));
        paths.emplace_back(detail.data() + hxlink::kDetailPathOffset);
        // The size asked for is exactly the fixed part, the path and its terminator.
        EXPECT_EQ(required, hxlink::kDetailPathOffset + paths.back().size() + 1);
    }
    EXPECT_TRUE(B().SetupDiDestroyDeviceInfoList(set));
    return paths;
}

class PosixBackendTest : public ::testing::Test {
  protected:
    void SetUp() override { fdsBefore_ = hxtest::OpenFdCount(); }
    void TearDown() override {
        endpoints_.clear();
        EXPECT_EQ(hxtest::OpenFdCount(), fdsBefore_) << "descriptors leaked";
    }
    RawEndpoint& Endpoint(const std::string& path, RawEndpoint::Handler handler = {}) {
        endpoints_.push_back(std::make_unique<RawEndpoint>(path, std::move(handler)));
        EXPECT_TRUE(endpoints_.back()->ok()) << path;
        return *endpoints_.back();
    }

    hxtest::TempRoot root_;
    std::vector<std::unique_ptr<RawEndpoint>> endpoints_;
    int fdsBefore_ = 0;
};

TEST_F(PosixBackendTest, EnumerationListsSocketsByByteOrderAndSkipsTheRest) {
    const std::string dir = root_.ClassDir(1);
    for (const char* name : {"b", "a", "A", "\xc3\xa9x", ".hidden", "a\\if000pipe003", "a\\PIPE02"})
        Endpoint(dir + "/" + name);
    // Socket files that accept no connection are not devices: bound but not listening, left
    // behind by a server that has gone, or of another socket type.
    const int deaf = hxtest::MakeDeafSocket(dir + "/deaf");
    ASSERT_GE(deaf, 0);
    ASSERT_TRUE(hxtest::MakeStaleSocket(dir + "/0stale"));
    const int stream = hxtest::MakeStreamListener(dir + "/stream");
    ASSERT_GE(stream, 0);
    ASSERT_TRUE(hxtest::MakePlainFile(dir + "/plain"));
    ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir + "/a").c_str(), (dir + "/link").c_str()), 0);

    uint32_t endError = 0;
    const std::vector<std::string> got = Enumerate(kPrimary, &endError);
    const std::vector<std::string> want = {dir + "/A", dir + "/a", dir + "/b", dir + "/\xc3\xa9x"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(endError, hxlink::kErrorNoMoreItems);

    // The other class has no directory at all: an empty set, not a failure.
    EXPECT_TRUE(Enumerate(kAlternate, &endError).empty());
    EXPECT_EQ(endError, hxlink::kErrorNoMoreItems);
    close(deaf);
    close(stream);
}

TEST_F(PosixBackendTest, SetIsASnapshotAndHandlesAreChecked) {
    const std::string dir = root_.ClassDir(2);
    Endpoint(dir + "/one");
    const OsHandle set = B().SetupDiGetClassDevs(kAlternate);
    Endpoint(dir + "/two");  // arrives after the set was built
    hxlink::DeviceInterfaceData data{};
    data.cbSize = sizeof data;
    EXPECT_TRUE(B().SetupDiEnumDeviceInterfaces(set, kAlternate, 0, &data));
    EXPECT_FALSE(B().SetupDiEnumDeviceInterfaces(set, kAlternate, 1, &data));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorNoMoreItems);
    // Asking the set for another class finds nothing in it.
    EXPECT_FALSE(B().SetupDiEnumDeviceInterfaces(set, kPrimary, 0, &data));
    // A set is not a file handle, and a destroyed set is gone.
    EXPECT_FALSE(B().CloseHandle(set));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorInvalidHandle);
    EXPECT_TRUE(B().SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(B().SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorInvalidHandle);
    EXPECT_FALSE(B().SetupDiEnumDeviceInterfaces(set, kAlternate, 0, &data));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorInvalidHandle);
}

// Who may write to the device root and the class directory decides whether its devices count:
// another user's fake logger must not receive an image.
struct TrustCase {
    const char* name;
    mode_t rootMode;
    mode_t classMode;
    bool otherOwner;     // the root belongs to another user (needs root to set up)
    const char* refuse;  // what the warning names ("" when the device is listed)
};

void PrintTo(const TrustCase& c, std::ostream* os) {
    *os << c.name;
}

class TrustTest : public PosixBackendTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, UntrustedDirectoriesHoldNoDevice) {
    const TrustCase& c = GetParam();
    if (c.otherOwner && getuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
    const std::string dir = root_.ClassDir(1);
    Endpoint(dir + "/dev");
    Endpoint(dir + "/dev\\if000pipe003");
    ASSERT_EQ(chmod(root_.dir().c_str(), c.rootMode), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.classMode), 0);
    if (c.otherOwner) {
        ASSERT_EQ(chown(root_.dir().c_str(), 65534, 65534), 0);
    }

    ::testing::internal::CaptureStderr();
    uint32_t endError = 0;
    const std::vector<std::string> first = Enumerate(kPrimary, &endError);
    const std::vector<std::string> second = Enumerate(kPrimary, &endError);
    const OsHandle h = Open(dir + "/dev\\if000pipe003");
    const uint32_t openError = B().GetLastError();
    if (h != hxlink::kInvalidHandle) B().CloseHandle(h);
    const std::string err = ::testing::internal::GetCapturedStderr();
    chmod(root_.dir().c_str(), 0700);

    if (c.refuse[0] == '\0') {
        EXPECT_EQ(first, std::vector<std::string>{dir + "/dev"});
        EXPECT_NE(h, hxlink::kInvalidHandle);
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
    EXPECT_NE(err.find(c.refuse), std::string::npos) << err;
    const std::string named =
        std::string(c.otherOwner || c.rootMode & 022 ? root_.dir() : dir) + ":";
    EXPECT_NE(err.find(named), std::string::npos) << err;
    // Once per directory, not once per enumeration.
    EXPECT_EQ(err.find(named), err.rfind(named)) << err;
    // A pipe in a class directory that others may write to is not opened either.
    if (c.classMode & 022) {
        EXPECT_EQ(h, hxlink::kInvalidHandle);
        EXPECT_EQ(openError, 5u);  // ERROR_ACCESS_DENIED
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustTest,
    ::testing::Values(TrustCase{"private", 0700, 0755, false, ""},
                      TrustCase{"readable_by_all", 0755, 0755, false, ""},
                      TrustCase{"root_sticky_for_all", 01777, 0755, false, "mode 1777"},
                      TrustCase{"root_writable_by_all", 0757, 0755, false, "mode 0757"},
                      TrustCase{"root_writable_by_group", 0770, 0755, false, "mode 0770"},
                      TrustCase{"class_writable_by_all", 0700, 0777, false, "mode 0777"},
                      TrustCase{"class_writable_by_group", 0755, 0775, false, "mode 0775"},
                      TrustCase{"root_of_another_user", 0755, 0755, true, "another user"}),
    [](const auto& param) { return std::string(param.param.name); });

struct DetailCase {
    const char* name;
    uint32_t cbSize;
    int sizeDelta;  // buffer size relative to the required size
    bool ok;
    uint32_t error;
};

void PrintTo(const DetailCase& c, std::ostream* os) {
    *os << c.name;
}

class DetailTest : public PosixBackendTest, public ::testing::WithParamInterface<DetailCase> {};

TEST_P(DetailTest, FollowsTheWindowsSizeRules) {
    const DetailCase& c = GetParam();
    Endpoint(root_.ClassDir(1) + "/dev");
    const OsHandle set = B().SetupDiGetClassDevs(kPrimary);
    hxlink::DeviceInterfaceData data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(B().SetupDiEnumDeviceInterfaces(set, kPrimary, 0, &data));
    uint32_t required = 0;
    B().SetupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required);
    std::vector<char> detail(required + 16, 'x');
    std::memcpy(detail.data(), &c.cbSize, sizeof c.cbSize);
    const auto size = static_cast<uint32_t>(static_cast<int>(required) + c.sizeDelta);
    EXPECT_EQ(B().SetupDiGetDeviceInterfaceDetail(set, &data, detail.data(), size, nullptr), c.ok);
    if (!c.ok) {
        EXPECT_EQ(B().GetLastError(), c.error);
    }
    B().SetupDiDestroyDeviceInfoList(set);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DetailTest,
    ::testing::Values(DetailCase{"exact", hxlink::kDetailFixedSize, 0, true, 0},
                      DetailCase{"roomy", hxlink::kDetailFixedSize, 16, true, 0},
                      DetailCase{"one_short", hxlink::kDetailFixedSize, -1, false,
                                 hxlink::kErrorInsufficientBuffer},
                      DetailCase{"other_arch_cbsize", hxlink::kDetailFixedSize == 8 ? 5u : 8u, 0,
                                 false, 1784},
                      DetailCase{"zero_cbsize", 0, 0, false, 1784}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PosixBackendTest, OpenFailsWithAWindowsCodeForAnythingButAServedSocket) {
    const std::string dir = root_.ClassDir(1);
    Endpoint(dir + "/served");
    Endpoint(dir + "/served\\PIPE02");
    // Links are not followed, to a device or to a pipe alike.
    ASSERT_EQ(symlink((dir + "/served").c_str(), (dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/served\\PIPE02").c_str(), (dir + "/link\\PIPE02").c_str()), 0);
    ASSERT_TRUE(hxtest::MakePlainFile(dir + "/plain"));
    const int deaf = hxtest::MakeDeafSocket(dir + "/deaf");
    const int stream = hxtest::MakeStreamListener(dir + "/stream");
    ASSERT_GE(deaf, 0);
    ASSERT_GE(stream, 0);
    const int fds = hxtest::OpenFdCount();

    struct Case {
        std::string path;
        uint32_t error;
    };
    const std::vector<Case> cases = {
        {dir + "/missing", hxlink::kErrorFileNotFound},
        {dir + "/plain", hxlink::kErrorFileNotFound},
        {dir + "/deaf", hxlink::kErrorFileNotFound},
        {dir + "/link", hxlink::kErrorFileNotFound},
        {dir + "/link\\PIPE02", hxlink::kErrorFileNotFound},
        {dir + "/stream", hxlink::kErrorNotSupported},
        {dir + "/plain/below", 3},                 // ERROR_PATH_NOT_FOUND
        {dir + "/" + std::string(120, 'n'), 206},  // ERROR_FILENAME_EXCED_RANGE
        {"", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Open(c.path), hxlink::kInvalidHandle) << c.path;
        EXPECT_EQ(B().GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(hxtest::OpenFdCount(), fds);

    const OsHandle h = Open(dir + "/served");
    ASSERT_NE(h, hxlink::kInvalidHandle);
    EXPECT_NE(h, 0);
    EXPECT_TRUE(B().CloseHandle(h));
    EXPECT_FALSE(B().CloseHandle(h));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorInvalidHandle);
    for (OsHandle bad : {OsHandle{0}, hxlink::kInvalidHandle}) {
        uint32_t done = 7;
        uint8_t buf[4];
        EXPECT_FALSE(B().ReadFile(bad, buf, 4, &done, nullptr));
        EXPECT_EQ(B().GetLastError(), hxlink::kErrorInvalidHandle);
        EXPECT_EQ(done, 0u);
    }
    close(deaf);
    close(stream);
}

TEST_F(PosixBackendTest, OneWriteIsOneMessageAndAReadTakesOneMessageCut) {
    const std::string dev = root_.ClassDir(1) + "/dev";
    RawEndpoint& pipe = Endpoint(dev + "\\if000pipe003");
    const OsHandle h = Open(pipe.path());
    ASSERT_NE(h, hxlink::kInvalidHandle);
    ASSERT_TRUE(pipe.WaitAccepted(1, 2000));

    Bytes frame(64, 0x58), block(128, 0xA5);
    uint32_t done = 0;
    EXPECT_TRUE(B().WriteFile(h, frame.data(), 64, &done, nullptr));
    EXPECT_EQ(done, 64u);
    EXPECT_TRUE(B().WriteFile(h, block.data(), 128, &done, nullptr));
    EXPECT_EQ(done, 128u);
    ASSERT_TRUE(pipe.WaitMessages(2, 2000));
    EXPECT_EQ(pipe.Message(0), frame);
    EXPECT_EQ(pipe.Message(1), block);

    // A message longer than the read is cut, and its rest does not leak into the next read.
    ASSERT_TRUE(pipe.SendLatest(Bytes(100, 0x11)));
    ASSERT_TRUE(pipe.SendLatest(Bytes(10, 0x22)));
    uint8_t buf[64];
    EXPECT_TRUE(B().ReadFile(h, buf, 64, &done, nullptr));
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(Bytes(buf, buf + 64), Bytes(64, 0x11));
    EXPECT_TRUE(B().ReadFile(h, buf, 64, &done, nullptr));
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes(10, 0x22));
    EXPECT_TRUE(B().CloseHandle(h));
}

TEST_F(PosixBackendTest, SynchronousReadThatNeverCompletesFailsAfterItsBound) {
    RawEndpoint& pipe = Endpoint(root_.ClassDir(1) + "/dev\\if000pipe002");
    const OsHandle h = Open(pipe.path());
    ASSERT_NE(h, hxlink::kInvalidHandle);
    uint8_t buf[64];
    uint32_t done = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(B().ReadFile(h, buf, 64, &done, nullptr));
    const int64_t ms = ElapsedMs(start);
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorSemTimeout);
    EXPECT_EQ(done, 0u);
    EXPECT_GE(ms, 4900);
    EXPECT_LT(ms, 15000);
    B().CloseHandle(h);
}

TEST_F(PosixBackendTest, DeviceThatGoesAwayFailsReadsAndWrites) {
    RawEndpoint& pipe = Endpoint(root_.ClassDir(1) + "/dev\\if000pipe002");
    const OsHandle h = Open(pipe.path());
    ASSERT_TRUE(pipe.WaitAccepted(1, 2000));
    pipe.CloseConnections();
    uint8_t buf[64] = {};
    uint32_t done = 5;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(B().ReadFile(h, buf, 64, &done, nullptr));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorDeviceNotConnected);
    EXPECT_LT(ElapsedMs(start), 4000);  // not the time-out: the device is gone
    EXPECT_FALSE(B().WriteFile(h, buf, 64, &done, nullptr));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorDeviceNotConnected);
    EXPECT_EQ(done, 0u);
    B().CloseHandle(h);
}

class OverlappedTest : public PosixBackendTest {
  protected:
    void SetUp() override {
        PosixBackendTest::SetUp();
        pipe_ = &Endpoint(root_.ClassDir(2) + "/dev\\PIPE02");
        h_ = Open(pipe_->path(), true);
        ASSERT_NE(h_, hxlink::kInvalidHandle);
        ASSERT_TRUE(pipe_->WaitAccepted(1, 2000));
        event_ = B().CreateEventA();
        ASSERT_NE(event_, hxlink::kInvalidHandle);
        ov_ = hxlink::Overlapped{};
        ov_.event = event_;
    }
    void TearDown() override {
        if (h_ != hxlink::kInvalidHandle) B().CloseHandle(h_);
        B().CloseHandle(event_);
        PosixBackendTest::TearDown();
    }
    // Starts a 64-byte read that has to wait.
    void StartPendingRead() {
        uint32_t done = 1;
        ASSERT_FALSE(B().ReadFile(h_, buf_, 64, &done, &ov_));
        ASSERT_EQ(B().GetLastError(), hxlink::kErrorIoPending);
    }

    RawEndpoint* pipe_ = nullptr;
    OsHandle h_ = hxlink::kInvalidHandle;
    OsHandle event_ = 0;
    hxlink::Overlapped ov_{};
    uint8_t buf_[64] = {};
};

TEST_F(OverlappedTest, TimedOutReadIsCancelledAndLosesNothing) {
    StartPendingRead();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(B().WaitForMultipleObjects(1, &event_, true, 300), hxlink::kWaitTimeout);
    EXPECT_GE(ElapsedMs(start), 290);
    EXPECT_TRUE(B().CancelIo(h_));
    uint32_t done = 9;
    EXPECT_FALSE(B().GetOverlappedResult(h_, &ov_, &done, true));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorOperationAborted);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(B().WaitForMultipleObjects(1, &event_, true, 0), hxlink::kWaitObject0);

    // What the device sends afterwards goes to the next read, which completes at once. A send
    // on a local socket returns once the message is queued at the receiving end.
    ASSERT_TRUE(pipe_->SendLatest(Bytes(64, 0x42)));
    EXPECT_TRUE(B().ReadFile(h_, buf_, 64, &done, &ov_));
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(Bytes(buf_, buf_ + 64), Bytes(64, 0x42));
    EXPECT_EQ(B().WaitForMultipleObjects(1, &event_, true, 0), hxlink::kWaitObject0);
}

TEST_F(OverlappedTest, ReadCompletesWhileItsOwnerWaits) {
    StartPendingRead();
    EXPECT_EQ(B().WaitForMultipleObjects(1, &event_, true, 0), hxlink::kWaitTimeout);
    uint32_t done = 0;
    EXPECT_FALSE(B().GetOverlappedResult(h_, &ov_, &done, false));
    EXPECT_EQ(B().GetLastError(), 996u);  // ERROR_IO_INCOMPLETE
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pipe_->SendLatest(Bytes(70, 0x37));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(B().WaitForMultipleObjects(1, &event_, true, 5000), hxlink::kWaitObject0);
    EXPECT_LT(ElapsedMs(start), 4000);
    late.join();
    EXPECT_TRUE(B().GetOverlappedResult(h_, &ov_, &done, true));
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(Bytes(buf_, buf_ + 64), Bytes(64, 0x37));
}

TEST_F(OverlappedTest, DeviceGoingAwayEndsAPendingRead) {
    StartPendingRead();
    pipe_->CloseConnections();
    EXPECT_EQ(B().WaitForMultipleObjects(1, &event_, true, 3000), hxlink::kWaitObject0);
    uint32_t done = 1;
    EXPECT_FALSE(B().GetOverlappedResult(h_, &ov_, &done, true));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorDeviceNotConnected);
    EXPECT_EQ(done, 0u);
}

TEST_F(OverlappedTest, ClosingTheFileAbortsAPendingRead) {
    StartPendingRead();
    EXPECT_TRUE(B().CloseHandle(h_));
    h_ = hxlink::kInvalidHandle;
    uint32_t done = 1;
    EXPECT_FALSE(B().GetOverlappedResult(0, &ov_, &done, true));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorOperationAborted);
    EXPECT_EQ(B().WaitForMultipleObjects(1, &event_, true, 0), hxlink::kWaitObject0);
}

TEST_F(OverlappedTest, WriteCompletesAtOnceAndWaitsCheckTheirArguments) {
    Bytes block(128, 0xC3);
    uint32_t done = 0;
    EXPECT_TRUE(B().WriteFile(h_, block.data(), 128, &done, &ov_));
    EXPECT_EQ(done, 128u);
    ASSERT_TRUE(pipe_->WaitMessages(1, 2000));
    EXPECT_EQ(pipe_->Message(0), block);
    // An overlapped handle needs a record; waits need events.
    EXPECT_FALSE(B().WriteFile(h_, block.data(), 128, &done, nullptr));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorInvalidParameter);
    EXPECT_EQ(B().WaitForMultipleObjects(1, &h_, true, 0), hxlink::kWaitFailed);
    EXPECT_EQ(B().WaitForMultipleObjects(0, &event_, true, 0), hxlink::kWaitFailed);
}

// A device whose control answers are scripted per request.
struct ControlCase {
    const char* name;
    Bytes answer;  // empty: close the connection instead
    uint32_t outSize;
    bool ok;
    uint32_t error;
    uint32_t returned;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlTest : public PosixBackendTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlTest, RequestAndAnswerAreOneMessageEach) {
    const ControlCase& c = GetParam();
    RawEndpoint& dev =
        Endpoint(root_.ClassDir(1) + "/dev", [&c](RawEndpoint& self, int conn, const Bytes&) {
            if (c.answer.empty())
                self.CloseConnections();
            else
                self.Send(conn, c.answer);
        });
    const OsHandle h = Open(dev.path());
    ASSERT_NE(h, hxlink::kInvalidHandle);
    const Bytes in = {0xC0, 0x07, 0, 0, 0, 0, 8, 0};
    std::vector<uint8_t> out(c.outSize + 8, 0xEE);
    uint32_t returned = 77;
    const bool ok =
        B().DeviceIoControl(h, 0x23004A, in.data(), 8, out.data(), c.outSize, &returned);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
        EXPECT_EQ(B().GetLastError(), c.error);
    }
    EXPECT_EQ(returned, c.returned);
    ASSERT_TRUE(dev.WaitMessages(1, 2000));
    EXPECT_EQ(dev.Message(0), hxtest::Concat(hxtest::Le32(0x23004A), in));
    if (c.ok && c.returned > 0) {
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.returned),
                  Bytes(c.answer.begin() + 4, c.answer.begin() + 4 + c.returned));
    }
    EXPECT_EQ(out[c.outSize], 0xEE) << "wrote past the output buffer";
    B().CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlTest,
    ::testing::Values(ControlCase{"success_no_data", hxtest::Le32(0), 32, true, 0, 0},
                      ControlCase{"success_with_data", Bytes{0, 0, 0, 0, 1, 2, 3}, 32, true, 0, 3},
                      ControlCase{"data_cut_to_output",
                                  hxtest::Concat(hxtest::Le32(0), Bytes(40, 9)), 32, true, 0, 32},
                      ControlCase{"refused_gen_failure", hxtest::Le32(31), 32, false, 31, 0},
                      ControlCase{"refused_other_code",
                                  hxtest::Concat(hxtest::Le32(50), Bytes{1, 2}), 32, false, 50, 0},
                      ControlCase{"too_short_to_be_an_answer", Bytes{0, 0}, 32, false, 31, 0},
                      ControlCase{"device_gone", Bytes{}, 32, false,
                                  hxlink::kErrorDeviceNotConnected, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PosixBackendTest, UnansweredControlTimesOutAndItsLateAnswerIsNotTakenForTheNext) {
    int requests = 0;
    RawEndpoint& dev = Endpoint(
        root_.ClassDir(1) + "/dev", [&requests](RawEndpoint& self, int conn, const Bytes&) {
            if (++requests == 2) self.Send(conn, hxtest::Concat(hxtest::Le32(0), Bytes{0x0B}));
        });
    const OsHandle h = Open(dev.path());
    uint8_t in[16] = {0x07};
    uint8_t out[32] = {};
    uint32_t returned = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(B().DeviceIoControl(h, 0x22000C, in, 16, out, 32, &returned));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorSemTimeout);
    EXPECT_GE(ElapsedMs(start), 4900);
    EXPECT_LT(ElapsedMs(start), 15000);
    // The answer to the first request arrives after its caller gave up (queued at the host's
    // end once the send has returned).
    ASSERT_TRUE(dev.SendLatest(hxtest::Concat(hxtest::Le32(0), Bytes{0x0A})));
    EXPECT_TRUE(B().DeviceIoControl(h, 0x22000C, in, 16, out, 32, &returned));
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(out[0], 0x0B);
    B().CloseHandle(h);
}

}  // namespace
