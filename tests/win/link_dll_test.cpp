// HxLinkKit.dll for real under Windows (wine): SetupAPI enumeration, CreateFileA on device
// paths, synchronous and overlapped pipe I/O, against loggers served by kplogger-sim.exe.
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
#include <vector>

#include "tests/win/link_dll.h"
#include "tests/win/sim_process.h"
#include "tests/win/stalled_logger.h"

namespace {

using hxtest::win::LinkDll;
using hxtest::win::SimProcess;
using hxtest::win::StalledLogger;
using Clock = std::chrono::steady_clock;

template <typename T>
std::string CaseName(const ::testing::TestParamInfo<T>& param) {
    return param.param.name;
}

struct Exchange {
    int32_t result = 0;
    uint32_t bytesRead = 0;
    std::array<unsigned char, 64> frame{};
    long long elapsedMs = 0;
};

// The probe command: code 0x58, data management number 1, all else zero.
std::array<unsigned char, 64> ProbeFrame() {
    std::array<unsigned char, 64> f{};
    f[0] = 0x58;
    f[6] = 1;
    return f;
}

int ModelCode(const std::array<unsigned char, 64>& f) {
    const uint32_t word = static_cast<uint32_t>(f[12]) | static_cast<uint32_t>(f[13]) << 8 |
                          static_cast<uint32_t>(f[14]) << 16 | static_cast<uint32_t>(f[15]) << 24;
    return static_cast<int>((word >> 17) & 0x7F);
}

// Sends the probe on an open index and reads its answer as the updater does.
Exchange Probe(LinkDll& dll, int32_t index) {
    Exchange x;
    const auto cmd = ProbeFrame();
    x.result = dll.SndData(index, cmd.data(), 64);
    if (x.result != 0) return x;
    const auto start = Clock::now();
    x.result = dll.RcvData(index, x.frame.data(), 2, &x.bytesRead, 0);
    x.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return x;
}

class LinkDllTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(dll.Load(&error)) << error;
    }
    void Serve(const std::vector<std::string>& descriptions) {
        ASSERT_TRUE(sim.Start(descriptions)) << sim.Output();
    }

    SimProcess sim;
    LinkDll dll;  // unloaded before the simulator ends
};

// ---- Enumeration and the choice of driver flavour ----

struct EnumCase {
    const char* name;
    std::vector<std::string> descriptions;  // loggers served (none: no simulator)
    bool openFirst;                         // open index 0 before any count
    int32_t count;                          // what GetConnectNum gives
    std::vector<int> models;                // model code answered at each index
    std::vector<std::string> answering;     // loggers that must have seen exactly one probe
    std::vector<std::string> silent;        // loggers that must have seen none
};

void PrintTo(const EnumCase& c, std::ostream* os) {
    *os << c.name;
}

class EnumerationTest : public LinkDllTest, public ::testing::WithParamInterface<EnumCase> {};

TEST_P(EnumerationTest, CountsOpensAndProbesEachIndex) {
    const EnumCase& c = GetParam();
    if (!c.descriptions.empty()) Serve(c.descriptions);

    if (c.openFirst) {
        // The open alone decides the flavour, by the same fallback as a count.
        ASSERT_EQ(dll.OpenDevice(0), 0) << sim.Output();
        dll.CloseDevice(0);
    }
    ASSERT_EQ(dll.GetConnectNum(), c.count);
    for (int32_t i = 0; i < c.count; ++i) {
        SCOPED_TRACE("index " + std::to_string(i));
        ASSERT_EQ(dll.OpenDevice(i), 0) << sim.Output();
        const Exchange x = Probe(dll, i);
        dll.CloseDevice(i);
        ASSERT_EQ(x.result, 0) << sim.Output();
        EXPECT_EQ(x.bytesRead, 64u);
        EXPECT_EQ(x.frame[0], 0x58);  // code echo
        EXPECT_EQ(x.frame[2], 6);     // acknowledged
        EXPECT_EQ(x.frame[6], 1);     // data management number echo
        EXPECT_EQ(ModelCode(x.frame), c.models[static_cast<size_t>(i)]);
    }
    // One past the last logger: no device there, and the slot ends closed.
    EXPECT_EQ(dll.OpenDevice(c.count), -1);
    const auto cmd = ProbeFrame();
    EXPECT_EQ(dll.SndData(c.count, cmd.data(), 64), -1);

    dll.Unload();
    if (c.descriptions.empty()) return;
    ASSERT_EQ(sim.Stop(), 0) << sim.Output();
    for (const std::string& n : c.answering)
        EXPECT_EQ(sim.Summary(n, "probes"), "1") << n << "\n" << sim.Output();
    for (const std::string& n : c.silent)
        EXPECT_EQ(sim.Summary(n, "probes"), "0") << n << "\n" << sim.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, EnumerationTest,
    ::testing::Values(EnumCase{"none", {}, false, 0, {}, {}, {}},
                      EnumCase{"two_first_flavour",
                               {"name=a,flavour=1,model=26", "name=b,flavour=1,model=27"},
                               false,
                               2,
                               {26, 27},
                               {"a", "b"},
                               {}},
                      EnumCase{"second_flavour_only",
                               {"name=a,flavour=2,model=27", "name=b,flavour=2,model=26"},
                               false,
                               2,
                               {27, 26},
                               {"a", "b"},
                               {}},
                      EnumCase{"first_flavour_wins",
                               {"name=a,flavour=2,model=27", "name=b,flavour=1,model=26"},
                               false,
                               1,
                               {26},
                               {"b"},
                               {"a"}},
                      EnumCase{"open_decides_second_flavour",
                               {"name=a,flavour=2,model=27"},
                               true,
                               1,
                               {27},
                               {"a"},
                               {}}),
    CaseName<EnumCase>);

// ---- Transfers: both flavours, time-outs and cancellation (real time, generous bounds) ----

struct TransferCase {
    const char* name;
    std::string description;
    int32_t result;
    uint32_t bytesRead;
    long long minMs;  // the receive cannot have ended sooner
    long long maxMs;  // nor (with a wide margin) later
};

void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << c.name;
}

class TransferTest : public LinkDllTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferTest, ProbeAnswer) {
    const TransferCase& c = GetParam();
    Serve({c.description});
    ASSERT_EQ(dll.GetConnectNum(), 1);
    ASSERT_EQ(dll.OpenDevice(0), 0);
    const Exchange x = Probe(dll, 0);
    dll.CloseDevice(0);
    EXPECT_EQ(x.result, c.result);
    EXPECT_EQ(x.bytesRead, c.bytesRead);
    EXPECT_GE(x.elapsedMs, c.minMs);
    EXPECT_LE(x.elapsedMs, c.maxMs);
    if (c.result == 0) {
        EXPECT_EQ(x.frame[0], 0x58);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, TransferTest,
    ::testing::Values(
        TransferCase{"first_prompt", "name=a,flavour=1", 0, 64, 0, 3000},
        TransferCase{"second_prompt", "name=a,flavour=2", 0, 64, 0, 3000},
        // A blocking read waits for the late answer.
        TransferCase{"first_late", "name=a,flavour=1,fault=late:1500@probe", 0, 64, 1300, 6000},
        // 1000 ms read cancelled, 1000 ms pause, then the answer is there.
        TransferCase{"second_late", "name=a,flavour=2,fault=late:1500@probe", 0, 64, 1800, 7000},
        // 64 zero bytes count as nothing yet: one more read a second later.
        TransferCase{"second_zero_first", "name=a,flavour=2,fault=zerofirst@probe", 0, 64, 900,
                     6000},
        TransferCase{"first_short", "name=a,flavour=1,fault=short:10@probe", -5, 10, 0, 3000},
        TransferCase{"second_short", "name=a,flavour=2,fault=short:10@probe", -5, 10, 0, 3000},
        // Two cancelled reads with a pause between them; the deadline passes at about 3 s.
        TransferCase{"second_never", "name=a,flavour=2,fault=noanswer@probe", -4, 0, 2000, 9000},
        // The blocking read is cut off after 5 s; by then the deadline has passed.
        TransferCase{"first_never", "name=a,flavour=1,fault=noanswer@probe", -4, 0, 4500, 30000}),
    CaseName<TransferCase>);

// ---- Opens that fail ----

struct OpenCase {
    const char* name;
    std::string description;
    int32_t open;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureTest : public LinkDllTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailureTest, SlotEndsClosed) {
    const OpenCase& c = GetParam();
    Serve({c.description});
    ASSERT_EQ(dll.GetConnectNum(), 1);
    EXPECT_EQ(dll.OpenDevice(0), c.open);
    // Whatever opened was closed again: nothing reaches the logger.
    const auto cmd = ProbeFrame();
    EXPECT_EQ(dll.SndData(0, cmd.data(), 64), -1);
    EXPECT_EQ(dll.VendReq(0, 0), -1);
    dll.Unload();
    ASSERT_EQ(sim.Stop(), 0) << sim.Output();
    EXPECT_EQ(sim.Summary("a", "probes"), "0") << sim.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpenFailureTest,
    ::testing::Values(OpenCase{"first_driver", "name=a,flavour=1,fault=noopen", -1},
                      OpenCase{"second_driver", "name=a,flavour=2,fault=noopen", -1},
                      OpenCase{"first_pipe", "name=a,flavour=1,fault=nopipe", -2},
                      OpenCase{"second_pipe", "name=a,flavour=2,fault=nopipe", -2}),
    CaseName<OpenCase>);

// ---- The rest ----

TEST_F(LinkDllTest, VendorRequestFailsWhereNoDriverTakesIt) {
    // A named pipe stands in for the driver and refuses device controls; a closed slot has
    // no device handle. Both give -1.
    Serve({"name=a,flavour=1"});
    ASSERT_EQ(dll.GetConnectNum(), 1);
    ASSERT_EQ(dll.OpenDevice(0), 0);
    EXPECT_EQ(dll.VendReq(0, 0x1FF), -1);
    dll.CloseDevice(0);
    EXPECT_EQ(dll.VendReq(0, 0), -1);
}

TEST_F(LinkDllTest, FirstFlavourLoggerThatTakesNothingEndsEveryCall) {
    // What the restart command does (open, one write, close) and a receive, on a logger that
    // has stopped taking data: each blocking call ends after 5 s instead of never.
    StalledLogger logger;
    std::string error;
    ASSERT_TRUE(logger.Start(&error)) << error;
    ASSERT_EQ(dll.GetConnectNum(), 1);
    ASSERT_EQ(dll.OpenDevice(0), 0);
    const auto cmd = ProbeFrame();
    auto start = Clock::now();
    EXPECT_EQ(dll.SndData(0, cmd.data(), 64), -1);
    const auto writeMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(writeMs, 4500);
    EXPECT_LE(writeMs, 30000);
    std::array<unsigned char, 64> rsp{};
    uint32_t n = 77;
    start = Clock::now();
    EXPECT_EQ(dll.RcvData(0, rsp.data(), 2, &n, 0), -4);
    const auto readMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(readMs, 4500);
    EXPECT_LE(readMs, 30000);
    EXPECT_EQ(n, 0u);
    dll.CloseDevice(0);
}

TEST_F(LinkDllTest, UnpluggedLoggerLeavesTheEnumeration) {
    Serve({"name=a,flavour=2,fault=unplug@probe"});
    ASSERT_EQ(dll.GetConnectNum(), 1);
    ASSERT_EQ(dll.OpenDevice(0), 0);
    EXPECT_EQ(Probe(dll, 0).result, 0) << sim.Output();
    dll.CloseDevice(0);
    int32_t count = 1;
    for (int i = 0; i < 100 && count != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        count = dll.GetConnectNum();
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(dll.OpenDevice(0), -1);
}

// Polls the enumeration until it counts want (generous bound: wine on a loaded machine).
bool CountBecomes(LinkDll& dll, int32_t want) {
    for (int i = 0; i < 300; ++i) {
        if (dll.GetConnectNum() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_F(LinkDllTest, LoggerAttachedLateAndBackAfterItsRestart) {
    Serve({"name=a,flavour=2,attach=3000,reboot=1500"});
    EXPECT_EQ(dll.GetConnectNum(), 0);
    ASSERT_TRUE(CountBecomes(dll, 1)) << sim.Output();
    ASSERT_EQ(dll.OpenDevice(0), 0);
    std::array<unsigned char, 64> restart{};
    restart[0] = 0xC2;
    restart[6] = 2;
    EXPECT_EQ(dll.SndData(0, restart.data(), 64), 0);
    dll.CloseDevice(0);
    ASSERT_TRUE(CountBecomes(dll, 0)) << sim.Output();
    ASSERT_TRUE(CountBecomes(dll, 1)) << sim.Output();
    ASSERT_EQ(dll.OpenDevice(0), 0);
    const Exchange x = Probe(dll, 0);
    dll.CloseDevice(0);
    EXPECT_EQ(x.result, 0) << sim.Output();
    dll.Unload();
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_NE(sim.Output().find("[a] back from its restart"), std::string::npos) << sim.Output();
    EXPECT_EQ(sim.Summary("a", "probes"), "1");
    EXPECT_EQ(sim.Summary("a", "violations"), "0");
}

TEST_F(LinkDllTest, KeysOfACrashedSimulatorAreClearedByTheNext) {
    Serve({"name=a,flavour=1"});
    sim.Kill();
    // Its interface may still be listed, but nothing answers behind it.
    EXPECT_NE(dll.OpenDevice(0), 0);
    SimProcess next;
    ASSERT_TRUE(next.Start({"name=b,flavour=1,model=27"})) << next.Output();
    ASSERT_EQ(dll.GetConnectNum(), 1);
    ASSERT_EQ(dll.OpenDevice(0), 0);
    const Exchange x = Probe(dll, 0);
    dll.CloseDevice(0);
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(ModelCode(x.frame), 27);
    dll.Unload();
}

TEST_F(LinkDllTest, NothingFoundMeansEveryOperationFails) {
    // No logger at all: the flavour stays undecided, and the overlapped forms on handles that
    // were never opened fail.
    ASSERT_EQ(dll.GetConnectNum(), 0);
    const auto cmd = ProbeFrame();
    EXPECT_EQ(dll.SndData(3, cmd.data(), 64), -1);
    EXPECT_EQ(dll.VendReq(3, 0), -1);
    std::array<unsigned char, 64> buffer{};
    uint32_t n = 77;
    const auto start = Clock::now();
    EXPECT_EQ(dll.RcvData(3, buffer.data(), 0, &n, 0), -4);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count(), 5);
}

TEST_F(LinkDllTest, FlavourHoldsUntilTheLibraryIsLoadedAgain) {
    // Only a second-flavour logger: the library settles on that flavour.
    Serve({"name=a,flavour=2,model=27"});
    ASSERT_EQ(dll.GetConnectNum(), 1);
    ASSERT_EQ(sim.Stop(), 0) << sim.Output();
    // Now only a first-flavour logger: no fallback once decided, so none is seen...
    SimProcess second;
    ASSERT_TRUE(second.Start({"name=b,flavour=1,model=26"})) << second.Output();
    EXPECT_EQ(dll.GetConnectNum(), 0);
    // ...until a fresh load of the library decides again.
    dll.Unload();
    EXPECT_EQ(GetModuleHandleA("HxLinkKit.dll"), nullptr);
    std::string error;
    ASSERT_TRUE(dll.Load(&error)) << error;
    ASSERT_EQ(dll.GetConnectNum(), 1);
    ASSERT_EQ(dll.OpenDevice(0), 0);
    const Exchange x = Probe(dll, 0);
    dll.CloseDevice(0);
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(ModelCode(x.frame), 26);
    dll.Unload();
}

// kplogger-sim.exe's command line: /? is help, and what it must not do is refused before it
// serves anything.
TEST(KploggerSimExe, HelpAndRefusals) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"/?"}, 0, "Usage: kplogger-sim.exe"},
        {{"name=a,model=27,model=26"}, 2, "key 'model' given twice"},
        {{"name=a", "--save", "b=x.bin"}, 2, "no logger named \"b\" is served"},
        {{"--save", "NUL"}, 2, "--save NUL: it is a device or a pipe, not a regular file"},
        {{"--save", "."}, 2, "--save .: it is a directory, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        SimProcess sim;
        EXPECT_FALSE(sim.Start(c.args));
        EXPECT_EQ(sim.Stop(), c.exitCode) << sim.Output();
        EXPECT_NE(sim.Output().find(c.says), std::string::npos) << sim.Output();
    }
}

}  // namespace
