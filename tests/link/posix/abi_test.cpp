// libHxLinkKit.so through its C ABI against loggers served on real sockets. Each scenario runs
// in its own client process, as the library's state lives for the life of a process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "tests/link/posix/client_run.h"
#include "tests/link/posix/process.h"
#include "tests/link/posix/test_logger.h"

namespace {

using hxtest::Bytes;
using hxtest::Hex;
using hxtest::RunClient;
using hxtest::TestLogger;

Bytes Frame(uint8_t code, uint8_t number) {
    Bytes f(64, 0);
    f[0] = code;
    f[6] = number;
    return f;
}

// DriverMode decisions, seen from outside: which class's loggers are counted and opened.
struct ClassCase {
    const char* name;
    int primary = 0;    // loggers of the first flavour
    int alternate = 0;  // loggers of the second flavour
    int stale = 0;      // classes (bit 1: first, bit 2: second) that also hold a socket file "a"
                        // left by a simulator that was killed
    int count;
    int usedFlavour;  // whose sockets the open reaches (0: none)
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.name;
}

class FlavourTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(FlavourTest, CountAndOpenUseTheDecidedClassAndItsPipeNames) {
    const ClassCase& c = GetParam();
    hxtest::TempRoot root;
    std::vector<std::unique_ptr<TestLogger>> loggers[3];
    for (int i = 0; i < c.primary; ++i)
        loggers[1].push_back(std::make_unique<TestLogger>(root, 1, "p" + std::to_string(i)));
    for (int i = 0; i < c.alternate; ++i)
        loggers[2].push_back(std::make_unique<TestLogger>(root, 2, "q" + std::to_string(i)));
    for (int flavour : {1, 2}) {
        if ((c.stale & flavour) != 0) {
            ASSERT_TRUE(hxtest::MakeStaleSocket(root.ClassDir(flavour) + "/a"));
        }
    }

    const auto lines = RunClient({"count", "open:0", "close:0", "count"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Word(1), std::to_string(c.count));
    EXPECT_EQ(lines[1].Word(2), c.usedFlavour != 0 ? "0" : "-1");
    EXPECT_EQ(lines[3].Word(1), std::to_string(c.count));
    for (int flavour : {1, 2}) {
        const int expected = flavour == c.usedFlavour ? 1 : 0;
        for (size_t i = 0; i < loggers[flavour].size(); ++i) {
            const int want = i == 0 ? expected : 0;
            TestLogger& l = *loggers[flavour][i];
            // The kernel completes a connect before the endpoint's thread accepts it.
            if (want > 0) {
                EXPECT_TRUE(l.device.WaitAccepted(want, 5000)) << l.path;
                EXPECT_TRUE(l.writePipe.WaitAccepted(want, 5000)) << l.path;
                EXPECT_TRUE(l.readPipe.WaitAccepted(want, 5000)) << l.path;
            }
            // Enumerations connect to the device sockets too, to see that they are served; only
            // an open reaches the pipes.
            EXPECT_GE(l.device.Accepted(), want) << l.path;
            EXPECT_EQ(l.writePipe.Accepted(), want) << l.path;
            EXPECT_EQ(l.readPipe.Accepted(), want) << l.path;
        }
    }
}

std::vector<ClassCase> ClassCases() {
    return {
        {.name = "none", .count = 0, .usedFlavour = 0},
        {.name = "first_only", .primary = 2, .count = 2, .usedFlavour = 1},
        {.name = "second_only_falls_back", .alternate = 3, .count = 3, .usedFlavour = 2},
        {.name = "both_first_wins", .primary = 1, .alternate = 2, .count = 1, .usedFlavour = 1},
        // What a killed simulator leaves is no logger: it neither decides the flavour nor takes
        // an index.
        {.name = "stale_first_live_second",
         .alternate = 1,
         .stale = 1,
         .count = 1,
         .usedFlavour = 2},
        {.name = "stale_before_live_same_class",
         .primary = 1,
         .stale = 1,
         .count = 1,
         .usedFlavour = 1},
        {.name = "stale_in_both_only", .stale = 3, .count = 0, .usedFlavour = 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, FlavourTest, ::testing::ValuesIn(ClassCases()),
                         [](const auto& param) { return std::string(param.param.name); });

class ExchangeTest : public ::testing::TestWithParam<int> {};

TEST_P(ExchangeTest, FramesAndVendorRequestsTravelAsSingleMessages) {
    const int flavour = GetParam();
    hxtest::TempRoot root;
    TestLogger logger(root, flavour, "kp", [](TestLogger& self, const Bytes& m) {
        if (m.size() != 64) return;  // blocks are not answered
        Bytes answer = m;
        answer[2] = 6;
        answer[14] = 0x34;
        self.Reply(answer);
    });
    // Vendor requests: accepted, refused, and an answer too short to mean anything.
    logger.ScriptControl({hxtest::Le32(0), hxtest::Le32(31), Bytes{0, 0}});

    const Bytes probe = Frame(0x58, 1);
    const Bytes block(128, 0x5A);
    const auto lines =
        RunClient({"open:0", "snd:0:" + Hex(probe), "rcv:0:2:0", "snd:0:" + Hex(block),
                   "vend:0:511", "vend:0:0", "vend:0:0", "close:0"});
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].Word(2), "0");
    EXPECT_EQ(lines[1].Word(2), "0");
    Bytes answer = probe;
    answer[2] = 6;
    answer[14] = 0x34;
    EXPECT_EQ(lines[2].Word(2), "0");
    EXPECT_EQ(lines[2].Word(3), "64");
    EXPECT_EQ(lines[2].Word(4), Hex(answer));
    EXPECT_EQ(lines[3].Word(2), "0");
    EXPECT_EQ(lines[4].Word(2), "0");
    EXPECT_EQ(lines[5].Word(2), "-1");
    EXPECT_EQ(lines[6].Word(2), "-1");

    ASSERT_TRUE(logger.writePipe.WaitMessages(2, 2000));
    EXPECT_EQ(logger.writePipe.MessageCount(), 2u);
    EXPECT_EQ(logger.writePipe.Message(0), probe);
    EXPECT_EQ(logger.writePipe.Message(1), block);

    // The request message: control code, then the input buffer of the flavour.
    Bytes request;
    if (flavour == 1) {
        request = hxtest::Concat(hxtest::Le32(0x22000C), Bytes(16, 0));
        request[4] = 0xFF;
    } else {
        request = hxtest::Concat(hxtest::Le32(0x23004A), Bytes{0xC0, 0xFF, 0, 0, 0, 0, 8, 0});
    }
    ASSERT_EQ(logger.device.MessageCount(), 3u);
    EXPECT_EQ(Hex(logger.device.Message(0)), Hex(request));
    request[flavour == 1 ? 4 : 5] = 0;
    EXPECT_EQ(Hex(logger.device.Message(1)), Hex(request));
}

INSTANTIATE_TEST_SUITE_P(Flavours, ExchangeTest, ::testing::Values(1, 2));

TEST(SilentLogger, FirstFlavourReadIsBoundedAtFiveSeconds) {
    hxtest::TempRoot root;
    TestLogger logger(root, 1, "kp");
    // timeoutSec 0: one read, which the backend ends after its bound; then the deadline is past.
    const auto lines = RunClient({"open:0", "rcv:0:0:0", "close:0"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].Word(2), "-4");
    EXPECT_GE(lines[1].ms, 4900);
    EXPECT_LT(lines[1].ms, 15000);
}

TEST(SilentLogger, SecondFlavourReadTimesOutAndTheCancelledReadLosesNothing) {
    hxtest::TempRoot root;
    TestLogger logger(root, 2, "kp");
    const Bytes late = Frame(0x58, 1);
    // The answer comes after the first receive has given up and before the second starts.
    const std::string go = root.dir() + "/go";
    hxtest::Child client(hxtest::ClientArgv(
        {"open:0", "rcv:0:2:0", "echo:between", "waitfile:" + go, "rcv:0:2:0", "close:0"}));
    ASSERT_TRUE(client.started());
    ASSERT_TRUE(client.WaitForLine("echo between", 30000)) << client.Output();
    ASSERT_TRUE(logger.Reply(late));
    ASSERT_TRUE(hxtest::MakePlainFile(go));
    EXPECT_EQ(client.Stop(0, 30000), 0) << client.Output();
    const auto lines = hxtest::ParseClientOutput(client.Output());
    ASSERT_EQ(lines.size(), 5u) << client.Output();
    EXPECT_EQ(lines[1].Word(2), "-4");
    EXPECT_GE(lines[1].ms, 2900);  // two 1-second reads and the pause between them
    EXPECT_LT(lines[1].ms, 8000);
    EXPECT_EQ(lines[3].Word(2), "0");
    EXPECT_EQ(lines[3].Word(4), Hex(late));
    EXPECT_LT(lines[3].ms, 1000);
}

class VanishTest : public ::testing::TestWithParam<int> {};

TEST_P(VanishTest, LoggerThatGoesMidTransferFailsTheReadAndLaterWrites) {
    hxtest::TempRoot root;
    TestLogger logger(root, GetParam(), "kp",
                      [](TestLogger& self, const Bytes&) { self.Vanish(); });
    const auto lines = RunClient({"open:0", "snd:0:" + Hex(Frame(0xD7, 100)), "rcv:0:2:0",
                                  "snd:0:" + Hex(Bytes(128, 1)), "vend:0:0", "close:0"});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].Word(2), "0");
    EXPECT_EQ(lines[2].Word(2), "-4");
    EXPECT_LT(lines[2].ms, 8000);  // failing reads do not wait out the 5-second bound
    EXPECT_EQ(lines[3].Word(2), "-1");
    EXPECT_EQ(lines[4].Word(2), "-1");
}

INSTANTIATE_TEST_SUITE_P(Flavours, VanishTest, ::testing::Values(1, 2));

TEST(BrokenLogger, SocketFilesThatCannotBeOpenedFailTheOpen) {
    hxtest::TempRoot root;
    const std::string dir = root.ClassDir(1);
    // "a": its write pipe is a plain file. "b": its device socket is bound but nobody listens,
    // so it is no logger. "c": not a socket, no logger either.
    hxtest::RawEndpoint aDevice(dir + "/a");
    hxtest::RawEndpoint aRead(dir + "/a\\if000pipe002");
    ASSERT_TRUE(hxtest::MakePlainFile(dir + "/a\\if000pipe003"));
    const int deaf = hxtest::MakeDeafSocket(dir + "/b");
    ASSERT_GE(deaf, 0);
    ASSERT_TRUE(hxtest::MakePlainFile(dir + "/c"));

    const auto lines = RunClient({"count", "open:0", "open:1", "count"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Word(1), "1");
    EXPECT_EQ(lines[1].Word(2), "-2");
    EXPECT_EQ(lines[2].Word(2), "-1");
    EXPECT_EQ(lines[3].Word(1), "1");
    // The device and the read pipe that did open were closed again.
    EXPECT_TRUE(aRead.WaitAccepted(1, 5000));
    EXPECT_TRUE(aDevice.WaitIdle(5000));
    EXPECT_TRUE(aRead.WaitIdle(5000));
    EXPECT_EQ(aRead.Accepted(), 1);
    close(deaf);
}

}  // namespace
