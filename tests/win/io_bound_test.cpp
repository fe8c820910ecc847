// The Win32 backend's synchronous calls (first-flavour pipes, the device control) against named
// pipes whose other end never completes them: each call gives up after the bound with the
// time-out error instead of holding its thread for ever, and leaves the thread and the handle
// usable. Real time, generous bounds.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "link/os/backend.h"
#include "link/os/win32/io_bound.h"

namespace {

using Clock = std::chrono::steady_clock;
using hxlink::Backend;
using hxlink::win32::kSyncIoLimitMs;

constexpr DWORD kFsctlPipeListen = 0x110008;  // what ConnectNamedPipe sends: waits for a client
constexpr long long kSlackMs = 25000;         // a loaded machine may be slow to wake us

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One named pipe: the server end, and a client opened as the library opens a first-flavour pipe
// (synchronous). inBuffer 0: a client's write completes only when the server reads it.
class PipeFixture : public ::testing::Test {
  protected:
    void Open(DWORD inBuffer, bool connectClient = true) {
        static int serial = 0;
        name_ = "\\\\.\\pipe\\hx-io-bound-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++serial);
        server = CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096,
                                  inBuffer, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
        if (!connectClient) return;
        client = CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override {
        if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
        if (server != INVALID_HANDLE_VALUE) CloseHandle(server);
    }
    // A message from the logger's side, waiting for the client's next read.
    void ServerSends(unsigned char first) {
        std::array<unsigned char, 64> frame{};
        frame[0] = first;
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(server, frame.data(), 64, &n, nullptr)) << GetLastError();
    }

    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    std::array<unsigned char, 64> buffer{};

  private:
    std::string name_;
};

hxlink::OsHandle H(HANDLE h) {
    return reinterpret_cast<hxlink::OsHandle>(h);
}

// ---- Calls that nothing completes ----

struct StallCase {
    const char* name;
    DWORD inBuffer;
    bool connectClient;
    bool (*call)(HANDLE server, HANDLE client, unsigned char* buffer);
};

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class StalledCallTest : public PipeFixture, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledCallTest, GivesUpAfterTheBoundWithTheTimeout) {
    const StallCase& c = GetParam();
    Open(c.inBuffer, c.connectClient);
    const auto start = Clock::now();
    const bool ok = c.call(server, client, buffer.data());
    const uint32_t error = Backend().GetLastError();
    const long long elapsed = MsSince(start);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, hxlink::kErrorSemTimeout);
    EXPECT_GE(elapsed, static_cast<long long>(kSyncIoLimitMs) - 100);
    EXPECT_LE(elapsed, static_cast<long long>(kSyncIoLimitMs) + kSlackMs);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, StalledCallTest,
    ::testing::Values(
        // The logger never answers: the read waits for a message that never comes.
        StallCase{"read_nothing_arrives", 4096, true,
                  [](HANDLE, HANDLE client, unsigned char* b) {
                      uint32_t n = 0;
                      return Backend().ReadFile(H(client), b, 64, &n, nullptr);
                  }},
        // The logger takes nothing: with no room on its side, the write waits for it.
        StallCase{"write_nothing_taken", 0, true,
                  [](HANDLE, HANDLE client, unsigned char* b) {
                      uint32_t n = 0;
                      return Backend().WriteFile(H(client), b, 64, &n, nullptr);
                  }},
        // A device control that the driver never completes.
        StallCase{"control_never_completed", 4096, false,
                  [](HANDLE server, HANDLE, unsigned char*) {
                      uint32_t n = 0;
                      return Backend().DeviceIoControl(H(server), kFsctlPipeListen, nullptr, 0,
                                                       nullptr, 0, &n);
                  }}),
    [](const ::testing::TestParamInfo<StallCase>& p) { return std::string(p.param.name); });

// ---- What the bound leaves alone ----

TEST_F(PipeFixture, ThreadAndHandleWorkAfterACutRead) {
    Open(4096);
    uint32_t n = 0;
    ASSERT_FALSE(Backend().ReadFile(H(client), buffer.data(), 64, &n, nullptr));
    ASSERT_EQ(Backend().GetLastError(), hxlink::kErrorSemTimeout);
    // The answer comes late: the next read on the same handle and thread takes it.
    ServerSends(0x58);
    const auto start = Clock::now();
    ASSERT_TRUE(Backend().ReadFile(H(client), buffer.data(), 64, &n, nullptr))
        << Backend().GetLastError();
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(buffer[0], 0x58);
    EXPECT_LT(MsSince(start), static_cast<long long>(kSyncIoLimitMs));
}

TEST_F(PipeFixture, PromptCallsKeepTheirOwnOutcome) {
    Open(4096);
    ServerSends(0x42);
    uint32_t n = 0;
    const auto start = Clock::now();
    ASSERT_TRUE(Backend().ReadFile(H(client), buffer.data(), 64, &n, nullptr));
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_TRUE(Backend().WriteFile(H(client), buffer.data(), 64, &n, nullptr));
    EXPECT_EQ(n, 64u);
    // A pipe takes no vendor control: it fails at once with its own error, not the time-out.
    unsigned char in[16] = {}, out[32] = {};
    EXPECT_FALSE(Backend().DeviceIoControl(H(client), 0x22000C, in, 16, out, 32, &n));
    const uint32_t error = Backend().GetLastError();
    EXPECT_NE(error, hxlink::kErrorSemTimeout);
    EXPECT_NE(error, 0u);
    EXPECT_LT(MsSince(start), static_cast<long long>(kSyncIoLimitMs));
}

TEST_F(PipeFixture, AnEndedBoundCutsNothingLater) {
    Open(4096);
    ServerSends(1);
    uint32_t n = 0;
    ASSERT_TRUE(Backend().ReadFile(H(client), buffer.data(), 64, &n, nullptr));
    // A plain blocking read after the bounded one, answered only after the bound's time has
    // passed: nothing left of the earlier bound may cancel it.
    std::thread late([this] {
        Sleep(kSyncIoLimitMs + 1500);
        ServerSends(2);
    });
    DWORD got = 0;
    const BOOL ok = ::ReadFile(client, buffer.data(), 64, &got, nullptr);
    const DWORD error = GetLastError();
    late.join();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(buffer[0], 2);
}

}  // namespace
