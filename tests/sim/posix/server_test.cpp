// The device server of the simulators, seen through the POSIX backend as the library sees it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "link/common/driver_mode.h"
#include "link/os/backend.h"
#include "link/os/posix/standin.h"
#include "sim/posix/device_server.h"
#include "tests/link/posix/raw_endpoint.h"
#include "tests/link/posix/standin_fixture.h"

namespace {

using hxlink::DriverMode;
using hxlink::OsHandle;
using hxlink::sim::Endpoint;
using hxsim::posix::DeviceServer;
using hxtest::Bytes;

hxlink::OsBackend& B() {
    return hxlink::PlatformBackend();
}

// Opens an existing device or pipe for reading and writing. On failure it returns kInvalidHandle,
// and GetLastError then tells the reason.
OsHandle Open(const std::string& path) {
    return B().CreateFileA(path.c_str(), hxlink::kGenericRead | hxlink::kGenericWrite, 3,
                           hxlink::kOpenExisting, hxlink::kFileAttributeNormal);
}

// A device whose behaviour each test sets.
class ScriptDevice : public hxlink::sim::Device {
  public:
    // Atomic because tests change it while the server is running, to unplug the device and plug it
    // in again.
    std::atomic<bool> present{true};
    // Indexed by the numeric value of Endpoint, so the order and number of its values matter here.
    std::atomic<bool> allow[3] = {true, true, true};
    std::atomic<bool> refuseWrites{false};
    // Not guarded against a change while the server runs; the test that uses it fills it before
    // Serve.
    std::vector<hxlink::sim::Reply> replies;  // sent for every write
    // Guards the two records below, which the callbacks fill while a test may want to read them.
    // Tests take it before looking.
    std::mutex mutex;
    std::vector<Bytes> writes;
    std::vector<std::pair<uint32_t, Bytes>> controls;
    uint32_t controlError = 0;  // non-zero: refuse controls with it

    bool Present() override { return present; }
    bool AllowOpen(Endpoint ep) override { return allow[static_cast<int>(ep)]; }
    hxlink::sim::WriteOutcome OnWrite(const uint8_t* data, uint32_t length,
                                      std::vector<hxlink::sim::Reply>& out) override {
        std::lock_guard<std::mutex> lock(mutex);
        // The bytes are copied, and a write is recorded even when it is about to be refused.
        writes.emplace_back(data, data + length);
        out = replies;
        hxlink::sim::WriteOutcome outcome;
        outcome.fail = refuseWrites;
        return outcome;
    }
    bool OnControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                   uint32_t outSize, uint32_t* returned, uint32_t* error) override {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before the error is considered, so a refused request shows up in the list as
        // well.
        controls.emplace_back(code, Bytes(in, in + inSize));
        if (controlError != 0) {
            *error = controlError;
            return false;
        }
        const uint8_t data[3] = {1, 2, 3};
        for (uint32_t i = 0; i < 3 && i < outSize; ++i) out[i] = data[i];
        *returned = 3;
        return true;
    }
};

// Returns bare file names. A directory that does not exist gives an empty set, so "no sockets"
// holds with or without the directory.
std::set<std::string> SocketsIn(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_socket()) names.insert(e.path().filename().string());
    return names;
}

// Polls about every 10 ms, for changes the server makes in its own time. The condition may run
// many times, so it has to bear being repeated.
bool Eventually(const std::function<bool()>& condition, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the deadline, in case the condition came true during the last sleep.
    return condition();
}

class ServerTest : public ::testing::Test {
  protected:
    // Adds the fixture's device and starts the server, in that order. It returns a bool so that
    // the test can stop with ASSERT_TRUE, which a helper cannot do for it; the error text is
    // reported here.
    bool Serve(DriverMode flavour = DriverMode::SynchronousPipes, const std::string& name = "kp") {
        std::string error;
        if (!server_.Add(name, flavour, device_, &error) || !server_.Start(&error)) {
            ADD_FAILURE() << error;
            return false;
        }
        path_ = server_.DevicePath(name);
        return true;
    }
    // Finds the flavour from the class directory inside path_, as the two flavours name their
    // pipes differently. It is of use only after Serve has set path_.
    std::string Pipe(Endpoint ep) const {
        const DriverMode f = path_.find(hxtest::kAlternateClass) != std::string::npos
                                 ? DriverMode::OverlappedPipes
                                 : DriverMode::SynchronousPipes;
        return path_ + (ep == Endpoint::WritePipe ? hxlink::PipeSuffix(f, hxlink::kWritePipeNo)
                                                  : hxlink::PipeSuffix(f, hxlink::kReadPipeNo));
    }

    // Members are built in this order and destroyed in reverse: the root directory must exist
    // before the server gets its path, and must still be there when the server goes.
    hxtest::TempRoot root_;
    std::shared_ptr<ScriptDevice> device_ = std::make_shared<ScriptDevice>();
    DeviceServer server_{root_.dir()};
    std::string path_;
};

class ServerNamesTest : public ServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ServerNamesTest, MakesExactlyTheStandInSocketsAndRemovesThemAtStop) {
    const int flavour = GetParam();
    ASSERT_TRUE(Serve(hxlink::DriverModeFromNumber(flavour), "logger-1"));
    const std::string dir =
        root_.dir() + "/" + (flavour == 2 ? hxtest::kAlternateClass : hxtest::kPrimaryClass);
    EXPECT_EQ(path_, dir + "/logger-1");
    // A backslash is an ordinary character in a POSIX file name, so device and pipes lie side by
    // side as three entries of one directory.
    const std::set<std::string> want =
        flavour == 2
            ? std::set<std::string>{"logger-1", "logger-1\\PIPE03", "logger-1\\PIPE02"}
            : std::set<std::string>{"logger-1", "logger-1\\if000pipe003", "logger-1\\if000pipe002"};
    EXPECT_EQ(SocketsIn(dir), want);
    // Only the device itself is listed as an interface, although its pipes are sockets in the same
    // directory.
    EXPECT_EQ(hxlink::posix::ListInterfaces(dir), std::vector<std::string>{path_});
    server_.Stop();
    EXPECT_TRUE(SocketsIn(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Flavours, ServerNamesTest, ::testing::Values(1, 2));

TEST_F(ServerTest, RepliesFollowTheirWriteAfterTheirDelay) {
    // The second reply differs in content and comes 400 ms late, which lets the test see both the
    // order and the delay.
    device_->replies = {{Bytes(64, 0xA1), 0}, {Bytes(64, 0xB2), 400}};
    ASSERT_TRUE(Serve());
    const OsHandle w = Open(Pipe(Endpoint::WritePipe));
    const OsHandle r = Open(Pipe(Endpoint::ReadPipe));
    ASSERT_NE(w, hxlink::kInvalidHandle);
    ASSERT_NE(r, hxlink::kInvalidHandle);
    const Bytes frame(64, 0x58);
    uint32_t done = 0;
    // Taken before the write, so the measured time includes the whole delay.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(B().WriteFile(w, frame.data(), 64, &done, nullptr));
    uint8_t buf[64];
    ASSERT_TRUE(B().ReadFile(r, buf, 64, &done, nullptr));
    EXPECT_EQ(Bytes(buf, buf + done), Bytes(64, 0xA1));
    ASSERT_TRUE(B().ReadFile(r, buf, 64, &done, nullptr));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(Bytes(buf, buf + done), Bytes(64, 0xB2));
    // Asks for 380 and not 400 to leave some room for timer accuracy. There is no upper limit,
    // since a busy machine may take longer.
    EXPECT_GE(ms, 380);
    {
        std::lock_guard<std::mutex> lock(device_->mutex);
        ASSERT_EQ(device_->writes.size(), 1u);
        EXPECT_EQ(device_->writes[0], frame);
    }
    B().CloseHandle(w);
    B().CloseHandle(r);
}

TEST_F(ServerTest, ControlRequestsReachTheDeviceAndItsAnswerComesBack) {
    ASSERT_TRUE(Serve());
    const OsHandle h = Open(path_);
    ASSERT_NE(h, hxlink::kInvalidHandle);
    const uint8_t in[8] = {0xC0, 0x05, 0, 0, 0, 0, 8, 0};
    uint8_t out[32] = {};
    uint32_t returned = 0;
    EXPECT_TRUE(B().DeviceIoControl(h, 0x23004A, in, 8, out, 32, &returned));
    // The device gave 3 bytes for a buffer of 32, and the caller learns the smaller number.
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
    // From here on the device refuses, and its own error number must reach the caller unchanged
    // through GetLastError.
    device_->controlError = 50;
    EXPECT_FALSE(B().DeviceIoControl(h, 0x23004A, in, 8, out, 32, &returned));
    EXPECT_EQ(B().GetLastError(), 50u);
    {
        std::lock_guard<std::mutex> lock(device_->mutex);
        // Both requests got through to the device, the refused one included.
        ASSERT_EQ(device_->controls.size(), 2u);
        EXPECT_EQ(device_->controls[0].first, 0x23004Au);
        EXPECT_EQ(device_->controls[0].second, Bytes(in, in + 8));
    }
    B().CloseHandle(h);
}

TEST_F(ServerTest, UnpluggedDeviceLosesItsSocketsAndConnectionsAndComesBack) {
    ASSERT_TRUE(Serve());
    const std::string dir = root_.ClassDir(1);
    // Opened before the device is pulled, to show what happens to a connection that already
    // exists.
    const OsHandle r = Open(Pipe(Endpoint::ReadPipe));
    ASSERT_NE(r, hxlink::kInvalidHandle);
    device_->present = false;
    // The server has to notice the change by itself, so the test waits for the sockets to go.
    EXPECT_TRUE(Eventually([&] { return SocketsIn(dir).empty(); }));
    uint8_t buf[64];
    uint32_t done = 0;
    // A read on the old connection fails and does not wait for a reply that can no longer come.
    EXPECT_FALSE(B().ReadFile(r, buf, 64, &done, nullptr));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorDeviceNotConnected);
    EXPECT_EQ(Open(path_), hxlink::kInvalidHandle);
    B().CloseHandle(r);

    device_->present = true;
    EXPECT_TRUE(Eventually([&] { return SocketsIn(dir).size() == 3; }));
    // The old handle is not revived by the return of the device; a new one has to be opened.
    const OsHandle h = Open(path_);
    EXPECT_NE(h, hxlink::kInvalidHandle);
    B().CloseHandle(h);
}

TEST_F(ServerTest, RefusedOpenLeavesTheSocketFileButFailsTheConnect) {
    // Set before the server starts, so the endpoint is closed to clients from the beginning.
    device_->allow[static_cast<int>(Endpoint::ReadPipe)] = false;
    ASSERT_TRUE(Serve());
    struct stat st;
    ASSERT_EQ(lstat(Pipe(Endpoint::ReadPipe).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(Open(Pipe(Endpoint::ReadPipe)), hxlink::kInvalidHandle);
    // The client sees "file not found" although the socket is there, as the lstat above has shown.
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorFileNotFound);
    // The refusal holds for one endpoint only; the write pipe of the same device still opens.
    const OsHandle w = Open(Pipe(Endpoint::WritePipe));
    EXPECT_NE(w, hxlink::kInvalidHandle);
    B().CloseHandle(w);

    device_->allow[static_cast<int>(Endpoint::ReadPipe)] = true;
    OsHandle r = hxlink::kInvalidHandle;
    // The condition keeps the handle in r. Failed tries leave the invalid value there, so no
    // handle is lost while polling.
    EXPECT_TRUE(
        Eventually([&] { return (r = Open(Pipe(Endpoint::ReadPipe))) != hxlink::kInvalidHandle; }));
    B().CloseHandle(r);
}

TEST_F(ServerTest, RefusedTransferClosesTheWritePipe) {
    device_->refuseWrites = true;
    ASSERT_TRUE(Serve());
    const OsHandle w = Open(Pipe(Endpoint::WritePipe));
    const Bytes frame(64, 1);
    uint32_t done = 0;
    // The first write still succeeds, because the client has handed over its bytes before the
    // device refuses them.
    EXPECT_TRUE(B().WriteFile(w, frame.data(), 64, &done, nullptr));
    // The refusal shows only once the server has closed the pipe, so writes are repeated until one
    // fails.
    EXPECT_TRUE(Eventually([&] { return !B().WriteFile(w, frame.data(), 64, &done, nullptr); }));
    EXPECT_EQ(B().GetLastError(), hxlink::kErrorDeviceNotConnected);
    B().CloseHandle(w);
}

TEST_F(ServerTest, TakesOverAStaleSocketButNotALiveOne) {
    const std::string dir = root_.ClassDir(1);
    // Puts a socket file where the server wants its own, with nobody answering behind it. The
    // descriptor stays open until the takeover has been checked.
    const int stale = hxtest::MakeDeafSocket(dir + "/kp");  // left by a server that died
    ASSERT_GE(stale, 0);
    ASSERT_TRUE(Serve());
    const OsHandle h = Open(path_);
    EXPECT_NE(h, hxlink::kInvalidHandle);
    B().CloseHandle(h);
    close(stale);

    DeviceServer second(root_.dir());
    std::string error;
    // Adding the same name works, as each server knows only its own devices. The clash is found at
    // Start, when the socket turns out to answer.
    ASSERT_TRUE(
        second.Add("kp", DriverMode::SynchronousPipes, std::make_shared<ScriptDevice>(), &error));
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("already served"), std::string::npos) << error;
    // The first server's sockets are untouched.
    EXPECT_EQ(SocketsIn(dir).size(), 3u);
    // Counting files is not enough: the first server must still accept a connection at its old
    // path.
    const OsHandle again = Open(path_);
    EXPECT_NE(again, hxlink::kInvalidHandle);
    B().CloseHandle(again);
}

TEST(ServerNames, UnusableNamesAndPathsAreRefused) {
    hxtest::TempRoot root;
    DeviceServer server(root.dir());
    auto device = std::make_shared<ScriptDevice>();
    std::string error;
    // A slash would leave the class directory, and a backslash is what separates a device name
    // from its pipe suffix.
    for (const char* bad : {"", ".hidden", "a\\b", "a/b"}) {
        EXPECT_FALSE(server.Add(bad, DriverMode::SynchronousPipes, device, &error)) << bad;
    }
    // The name itself is acceptable, so Add takes it. Start refuses because a socket path has a
    // small fixed limit, 108 bytes on Linux, which root, class and name exceed together.
    EXPECT_TRUE(server.Add(std::string(100, 'x'), DriverMode::SynchronousPipes, device, &error));
    EXPECT_FALSE(server.Start(&error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // The failed start must not leave some of the sockets behind.
    EXPECT_TRUE(SocketsIn(root.ClassDir(1)).empty());
}

}  // namespace
