// libHxLinkKit.so used by several threads at once, against loggers that kplogger-sim serves on
// real sockets in another process: every descriptor the library opened is closed again, each
// call ends in one of its own result codes, and a frame read on a slot comes from that slot's
// logger.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/HxLinkKit.h"
#include "tests/link/posix/process.h"
#include "tests/link/posix/standin_fixture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kSlots = 4;
constexpr uint32_t kFirstModel = 40;  // logger on slot k answers with model code 40 + k
constexpr auto kRunFor = std::chrono::milliseconds(2500);

// What one thread saw that it should not have.
struct Findings {
    std::vector<std::string> wrong;
    int exchanges = 0;  // probe answers read back
    void Add(int slot, const std::string& what) {
        if (wrong.size() < 20) wrong.push_back("slot " + std::to_string(slot) + ": " + what);
    }
};

void Hammer(unsigned seed, std::chrono::steady_clock::time_point end, std::latch& start,
            Findings& f) {
    std::mt19937 rng(seed);
    unsigned char probe[64] = {};
    probe[0] = 0x58;
    probe[6] = 1;
    start.arrive_and_wait();
    // The first calls of all threads meet the undecided flavour together.
    bool first = true;
    while (std::chrono::steady_clock::now() < end) {
        const int slot = static_cast<int>(rng() % kSlots);
        const auto op = static_cast<unsigned>(first ? rng() % 2 : rng() % 8);
        first = false;
        switch (op) {
            case 0: {
                const int32_t n = HxLinkKit_GetConnectNum();
                if (n != kSlots) f.Add(slot, "count " + std::to_string(n));
                break;
            }
            case 1:
            case 7: {
                const int32_t r = HxLinkKit_OpenDevice(slot);
                if (r != 0) f.Add(slot, "open " + std::to_string(r));
                break;
            }
            case 2:
                HxLinkKit_CloseDevice(slot);
                break;
            case 3:
            case 4:
            case 6: {
                // A probe exchange; another thread may close or reopen the slot in between. (Only
                // probes are written: the logger answers anything else with a refusal that names
                // no logger.)
                const int32_t s = HxLinkKit_SndData(slot, probe, 64);
                if (s != 0 && s != -1) f.Add(slot, "snd " + std::to_string(s));
                if (s != 0) break;  // the slot was closed: a receive would only wait it out
                unsigned char answer[64] = {};
                uint32_t got = 0;
                const int32_t r = HxLinkKit_RcvData(slot, answer, 0, &got, 0);
                if (r == 0) {
                    const uint32_t model = (static_cast<uint32_t>(answer[14]) >> 1) & 0x7F;
                    if (got != 64 || answer[0] != 0x58 || answer[2] != 6 || answer[6] != 1 ||
                        model != kFirstModel + static_cast<uint32_t>(slot))
                        f.Add(slot, "answer code " + std::to_string(answer[0]) + " status " +
                                        std::to_string(answer[2]) + " model " +
                                        std::to_string(model) + ", " + std::to_string(got) +
                                        " bytes");
                    ++f.exchanges;
                } else if (r != -4) {
                    f.Add(slot, "rcv " + std::to_string(r));
                }
                break;
            }
            case 5: {
                const int32_t r = HxLinkKit_VendReq(slot, 0);
                if (r != 0 && r != -1) f.Add(slot, "vend " + std::to_string(r));
                break;
            }
            default:
                break;
        }
    }
}

TEST(LibraryUnderThreads, EightThreadsOnFourSlotsLeakNothingAndMixNothing) {
    hxtest::TempRoot root;
    // Second-flavour loggers: the first calls all go through the fallback at the same time.
    std::vector<std::string> argv{HX_KPLOGGER_SIM, "--quiet", "--root", root.dir()};
    for (int k = 0; k < kSlots; ++k)
        argv.push_back("name=l" + std::to_string(k) +
                       ",flavour=2,model=" + std::to_string(kFirstModel + k));
    hxtest::Child sim(argv);
    ASSERT_TRUE(sim.WaitForLine("ready", 10000)) << sim.Output();

    const int before = hxtest::OpenFdCount();
    std::vector<Findings> findings(kThreads);
    {
        std::latch start(kThreads);
        const auto end = std::chrono::steady_clock::now() + kRunFor;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(Hammer, 1000u + static_cast<unsigned>(t), end, std::ref(start),
                                 std::ref(findings[t]));
        for (std::thread& t : threads) t.join();
    }
    for (int k = 0; k < kSlots; ++k) HxLinkKit_CloseDevice(k);
    const int after = hxtest::OpenFdCount();

    int exchanges = 0;
    for (const Findings& f : findings) {
        for (const std::string& w : f.wrong) ADD_FAILURE() << w;
        exchanges += f.exchanges;
    }
    EXPECT_EQ(after, before) << "descriptors left open by the library";
    // The run did real work: answers came back through the library.
    EXPECT_GT(exchanges, 0);
    EXPECT_EQ(sim.Stop(SIGTERM, 10000), 0) << sim.Output();
}

}  // namespace
