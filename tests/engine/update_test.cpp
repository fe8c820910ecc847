// The per-update interface: each probe, transfer and restart works on what it is handed (index,
// values, image, progress, trace, messages) and on no shared state of the dialog program, so two
// updates run side by side in one process.
#include "engine/update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "tests/engine/sim_fixture.h"

namespace {

using hxtest::Summary;

// The seed has no default, so each update gets bytes of its own and a block that reached the wrong
// logger would show up in the comparison.
std::vector<uint8_t> Image(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// Keeps every line it is given; used by one thread at a time.
class LinesTrace : public hx::TraceSink {
  public:
    // Builds the string from the given length and does not look for a terminator. The returned 1
    // tells the caller that the line was taken.
    int Text(const char16_t* text, int32_t length) override {
        lines.emplace_back(text, static_cast<size_t>(length));
        return 1;
    }
    std::vector<std::u16string> lines;
};

// Stands in for the message boxes and keeps the text ids in the order they were given.
class KeptMessages final : public hx::MessageSink {
  public:
    void Warning(int textId) override { ids.push_back(textId); }
    std::vector<int> ids;
};

// The bytes of every hex-dump line, in order.
std::vector<uint8_t> DumpedBytes(const std::vector<std::u16string>& lines) {
    std::vector<uint8_t> bytes;
    for (const auto& line : lines) {
        // A line summarised alone as "dump:1" is a dump line; all other lines are skipped.
        if (Summary({line}) != std::vector<std::string>{"dump:1"}) continue;
        // Each byte takes three characters, two hex digits and a separator, so "0A FF" is read at
        // positions 0 and 3. The bound i + 1 keeps a single trailing character from being parsed
        // as a byte.
        for (size_t i = 0; i + 1 < line.size(); i += 3) {
            bytes.push_back(
                static_cast<uint8_t>(std::stoi(hx::Utf16ToUtf8(line.substr(i, 2)), nullptr, 16)));
        }
    }
    return bytes;
}

// Surrounds each test with a check that the dialog's globals played no part: the device number is
// set to a marker at the start and must be unchanged at the end.
class PerUpdate : public hxtest::EngineOnSim {
  protected:
    void SetUp() override {
        EngineOnSim::SetUp();
        // Whatever the dialog's state says must not matter here.
        g_nFoundDevice = 77;
    }
    // These checks come before the base class teardown, while the fixture's system and dialog
    // still hold what the test did. Because of them a test here must hand its own trace and
    // message sinks to the engine.
    void TearDown() override {
        EXPECT_EQ(77, g_nFoundDevice);
        EXPECT_TRUE(sys_.Records().empty()) << "a line went to the dialog's trace channel";
        EXPECT_TRUE(dlg_.TakeWarnings().empty()) << "a message went to the dialog's boxes";
        EngineOnSim::TearDown();
    }
};

// One pass over eight loggers that answer differently. A logger that fails must not end the probe,
// because the last one in the list is a target and has to be found.
TEST_F(PerUpdate, ProbeReportsEveryLoggerAndHowItAnswered) {
    struct Case {
        const char* description;
        hx::ProbeReach reach;
        hx::RspCheck check;
        uint8_t status;
        uint32_t model;
        bool target;
    };
    using R = hx::ProbeReach;
    using C = hx::RspCheck;
    // Without an answer, check, status and model keep their initial values, so reach has to be
    // looked at first. A wrong number or an error status still counts as answered and its status
    // is reported, but the model stays 0. Models 26 and 27 are targets, 30 is not.
    const Case cases[] = {
        {"name=a,model=27", R::Answered, C::Ok, 6, 27, true},
        {"name=b,model=30", R::Answered, C::Ok, 6, 30, false},
        {"name=c,fault=noopen", R::NotOpened, C::Ok, 0, 0, false},
        {"name=d,fault=refusecmd@probe", R::NotSent, C::Ok, 0, 0, false},
        {"name=e,fault=noanswer@probe", R::NoAnswer, C::Ok, 0, 0, false},
        {"name=f,fault=badnum@probe", R::Answered, C::NumberMismatch, 6, 0, false},
        {"name=g,fault=status9@probe", R::Answered, C::StatusError, 9, 0, false},
        {"name=h,model=26", R::Answered, C::Ok, 6, 26, true},
    };
    // Attached in table order, so the logger's index equals the row number used below.
    for (const Case& c : cases) Attach(c.description);

    LinesTrace trace;
    const std::vector<hx::ProbedLogger> got = hx::ProbeEach(trace);
    // Asserted because the loop uses the same index for both lists.
    ASSERT_EQ(std::size(cases), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(cases[i].description);
        EXPECT_EQ(static_cast<int32_t>(i), got[i].index);
        EXPECT_EQ(cases[i].reach, got[i].reach);
        EXPECT_EQ(cases[i].check, got[i].check);
        EXPECT_EQ(cases[i].status, got[i].status);
        EXPECT_EQ(cases[i].model, got[i].model);
        EXPECT_EQ(cases[i].target, got[i].target);
    }
    const auto lines = Summary(trace.lines);
    EXPECT_EQ("USB Open(0)", lines.front());
    // The two targets are the first and the last logger of the table.
    EXPECT_EQ("Detect KP/KN-63 Count=2", lines.back());
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

TEST_F(PerUpdate, ProbeWithNoLoggerReportsNone) {
    LinesTrace trace;
    LinesTrace unused;
    // The second argument chooses a trace per logger index. With no logger it is never used, and
    // the line with the count goes to the overall trace.
    EXPECT_TRUE(hx::ProbeEach(trace, [&](int32_t) -> hx::TraceSink& { return unused; }).empty());
    EXPECT_EQ(std::vector<std::string>{"connectNum=0"}, Summary(trace.lines));
    EXPECT_TRUE(unused.lines.empty());
}

// Each logger's exchange goes to its own trace; the count of targets still runs across all.
TEST_F(PerUpdate, ProbeLinesGoToEachLoggersOwnTrace) {
    Attach("name=a,model=26");
    Attach("name=b,fault=noopen");
    Attach("name=c,model=27");
    LinesTrace overall;
    LinesTrace own[3];
    const auto got =
        hx::ProbeEach(overall, [&](int32_t index) -> hx::TraceSink& { return own[index]; });
    ASSERT_EQ(3u, got.size());
    // With loggers present all lines go to the chosen traces, unlike the empty probe, which writes
    // to the overall one.
    EXPECT_TRUE(overall.lines.empty());
    // The third logger reports Count=2 although its own trace holds only one detection: the count
    // belongs to the whole probe, and the logger that did not open adds nothing.
    const std::vector<std::vector<std::string>> expected = {
        {"USB Open(0)", "dump:10", "USB Close(0)", "Detect KP/KN-63 Count=1"},
        {"USB Open Error(1)"},
        {"USB Open(2)", "dump:10", "USB Close(2)", "Detect KP/KN-63 Count=2"},
    };
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(expected[i], Summary(own[i].lines)) << i;
}

// Where an update stopped, and the messages it gave, for each way it can end.
TEST_F(PerUpdate, OutcomeSaysWhereTheUpdateStopped) {
    struct Case {
        const char* description;
        size_t imageSize;
        int result;
        int32_t acknowledged;
        int32_t totalBlocks;
        std::vector<int> messages;
    };
    namespace T = hx::transfer;
    // 3 * 128 + 1 bytes need four blocks, so a refusal at block 0 gives 0 of 4. When the device
    // does not open or the image is empty, the total stays 0 too, because it had not been set yet.
    // Only these two early ends give a message; a failure during the exchange is told by the
    // result alone.
    const Case cases[] = {
        {"name=a", 8 * 128, T::kOk, 8, 8, {}},
        {"name=a,fault=status9@5", 8 * 128, T::kRecording, 5, 8, {}},
        {"name=a,fault=refusecmd@0", 3 * 128 + 1, T::kCommandNotSent, 0, 4, {}},
        {"name=a,fault=noopen", 8 * 128, T::kOpenFailed, 0, 0, {IDS_USB_OPEN_ERROR}},
        {"name=a", 0, T::kImageUnreadable, 0, 0, {IDS_FIRMWARE_UNREADABLE}},
    };
    // Takes a separate copy of the values, so the updates below do not read the dialog while they
    // run.
    const hx::UpdateParams params = dlg_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        auto model = Attach(c.description);
        const auto bytes = Image(c.imageSize, 3);
        hx::UpdateImage image;
        // Only a pointer is handed over, so the bytes have to outlive the call.
        image.bytes = &bytes;
        hx::UpdateProgress progress;
        LinesTrace trace;
        KeptMessages messages;
        const hx::UpdateOutcome out = hx::UpdateLogger(0, params, image, progress, trace, messages);
        EXPECT_EQ(c.result, out.result);
        EXPECT_EQ(c.acknowledged, out.acknowledged);
        EXPECT_EQ(c.totalBlocks, out.totalBlocks);
        EXPECT_EQ(c.totalBlocks, progress.totalBlocks.load());
        // blocksDone is an index and acknowledged a count: 5 acknowledged blocks give 4. With none
        // acknowledged it stays 0 instead of becoming -1.
        EXPECT_EQ(c.acknowledged == 0 ? 0 : c.acknowledged - 1, progress.blocksDone.load());
        EXPECT_EQ(c.acknowledged, progress.acknowledged.load());
        EXPECT_EQ(c.messages, messages.ids);
        const hxsim::Received got = model->Snapshot();
        EXPECT_EQ(0, got.violations) << got.firstViolation;
        if (c.result == T::kOk) {
            EXPECT_EQ(bytes, got.ImageBytes());
        }
        EXPECT_EQ(0, backend_.OpenHandleCount());
        // The next case addresses index 0 again, so the logger of this case has to be gone by
        // then.
        backend_.DetachAll();
        models_.clear();
    }
}

// Two loggers are attached and only the second may restart; an engine that always took the first
// would fail on both counts.
TEST_F(PerUpdate, RestartGoesToTheGivenIndexAndTrace) {
    auto a = Attach("name=a");
    auto b = Attach("name=b");
    LinesTrace trace;
    EXPECT_EQ(hx::restart::kSent, hx::SendCpuResetTo(1, trace));
    EXPECT_EQ(0, a->Snapshot().restarts);
    EXPECT_EQ(1, b->Snapshot().restarts);
    const std::vector<std::string> expected = {"CPU Reset Start", "USB Open", "dump:5",
                                               "USB Close"};
    EXPECT_EQ(expected, Summary(trace.lines));
}

// Meets the other update's trace at its first acknowledged block: both updates are then under
// way at once. Waits a generous bound, so an engine that ran them one after the other fails
// instead of hanging.
struct Meeting {
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    // Called once by each update. The first caller sleeps until the second raises the count to 2;
    // the second finds the condition true and goes straight on. False means that the other update
    // did not arrive within 60 seconds.
    bool Meet() {
        std::unique_lock<std::mutex> lock(mutex);
        ++arrived;
        cv.notify_all();
        // The predicate is tested under the lock before and after each wait, so neither an early
        // notification nor a spurious wake-up gives a wrong result.
        return cv.wait_for(lock, std::chrono::seconds(60), [this] { return arrived >= 2; });
    }
};

// Holds its update up from inside the trace call, which runs on the update's own thread. Neither
// update can finish before the other has reached its first acknowledged block, unless the wait
// times out.
class MeetingTrace final : public LinesTrace {
  public:
    explicit MeetingTrace(Meeting& meeting) : meeting_(meeting) {}
    int Text(const char16_t* text, int32_t length) override {
        // The line is stored first, because the test below looks at lines.back().
        LinesTrace::Text(text, length);
        // The line for block 0 comes once per update, so a wait that timed out is not repeated for
        // later blocks.
        if (!met_ && lines.back() == u"Write Complete(i=0)") met_ = meeting_.Meet();
        return 1;
    }
    bool Met() const { return met_; }

  private:
    Meeting& meeting_;
    // Written by the worker and read by the test only after the join, so it needs no lock.
    bool met_ = false;
};

// Gives the two sides different models, addresses, values and images, so anything shared by
// mistake shows up on at least one of them.
TEST_F(PerUpdate, TwoUpdatesAtOnceEachOnItsOwnLogger) {
    struct Side {
        std::string description;
        hx::UpdateParams params;
        std::vector<uint8_t> image;
        hx::UpdateProgress progress;
        KeptMessages messages;
        hx::UpdateOutcome outcome;
    };
    Side sides[2];
    // The model is told the values it should receive, and they match the parameters below: version
    // text "1.02" corresponds to 102, and "3.05" on the other side to 305.
    sides[0].description = "name=a,model=26,x=08004000,y=1F,e=10,c=25,version=102";
    sides[0].params = {u"1.02", 0x08004000, 0x1F, 0x10, 25, {}};
    // 5243 bytes, 41 blocks with 5 bytes of padding in the last. The other image fills its 25
    // blocks exactly, so both kinds of ending are covered.
    sides[0].image = Image(41 * 128 - 5, 11);
    sides[1].description = "name=b,model=27,x=08020000,y=2E,e=30,c=7,version=305";
    sides[1].params = {u"3.05", 0x08020000, 0x2E, 0x30, 7, {}};
    sides[1].image = Image(25 * 128, 22);
    // The order of attaching gives side 0 index 0 and side 1 index 1, which the workers rely on.
    std::shared_ptr<hxsim::LoggerModel> models[2] = {Attach(sides[0].description),
                                                     Attach(sides[1].description)};

    LinesTrace probeTrace;
    const auto probed = hx::ProbeEach(probeTrace);
    ASSERT_EQ(2u, probed.size());
    ASSERT_TRUE(probed[0].target && probed[1].target);

    // One image read once and shared, the other read by its update from a file.
    const std::u16string pathB = u"C:\\Kit\\b.bin";
    sys_.PutFile(pathB, sides[1].image);
    hx::UpdateImage images[2];
    images[0].bytes = &sides[0].image;
    images[1].path = pathB;

    Meeting meeting;
    MeetingTrace traces[2] = {MeetingTrace(meeting), MeetingTrace(meeting)};
    std::vector<std::thread> workers;
    for (int k = 0; k < 2; ++k) {
        // k is copied because the loop changes it while the threads start; the rest is captured by
        // reference and stays alive until the join below.
        workers.emplace_back([&, k] {
            Side& s = sides[k];
            s.outcome = hx::UpdateLogger(k, s.params, images[k], s.progress, traces[k], s.messages);
        });
    }
    for (auto& w : workers) w.join();

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(sides[k].description);
        const Side& s = sides[k];
        // Rounds up: (5243 + 127) / 128 is 41 and (3200 + 127) / 128 is 25.
        const auto blocks = static_cast<int32_t>((s.image.size() + 127) / 128);
        EXPECT_TRUE(traces[k].Met()) << "the updates did not run at the same time";
        EXPECT_EQ(hx::transfer::kOk, s.outcome.result);
        EXPECT_EQ(blocks, s.outcome.acknowledged);
        EXPECT_EQ(blocks, s.outcome.totalBlocks);
        EXPECT_EQ(blocks - 1, s.progress.blocksDone.load());
        EXPECT_TRUE(s.messages.ids.empty());

        // The logger got its own image with its own values (its expectations judge every frame).
        const hxsim::Received got = models[k]->Snapshot();
        EXPECT_EQ(s.image, got.ImageBytes());
        EXPECT_EQ(blocks, got.blocks);
        EXPECT_EQ(0, got.checksumErrors);
        EXPECT_EQ(static_cast<uint32_t>(s.params.valX), got.loadAddress);

        // Its trace holds its own exchanges only: per block the command (64 bytes), the block
        // (128) and the answer (64), then the acknowledgement line.
        std::vector<std::string> expected;
        for (int32_t i = 0; i < blocks; ++i) {
            expected.push_back("dump:19");
            expected.push_back("Write Complete(i=" + std::to_string(i) + ")");
        }
        EXPECT_EQ(expected, Summary(traces[k].lines));
        const std::vector<uint8_t> dumped = DumpedBytes(traces[k].lines);
        // Each block leaves 256 dumped bytes, 64 + 128 + 64. The size is asserted because the loop
        // below computes pointers from it.
        ASSERT_EQ(static_cast<size_t>(blocks) * 256, dumped.size());
        std::vector<uint8_t> sent;
        for (int32_t i = 0; i < blocks; ++i) {
            const uint8_t* cmd = dumped.data() + static_cast<size_t>(i) * 256;
            // Bytes 12 to 15 of the command hold the load address, lowest byte first. It grows by
            // 128 per block, so block 1 of the first side goes to 0x08004080.
            EXPECT_EQ(static_cast<uint32_t>(s.params.valX) + static_cast<uint32_t>(i) * 128,
                      hx::LoadLe(cmd + 12, 4));
            // Skips the 64 command bytes and takes the 128 block bytes; the answer behind them is
            // left out.
            sent.insert(sent.end(), cmd + 64, cmd + 192);
        }
        // Cuts off the padding of the last block, which for the first side shortens 5248 bytes to
        // 5243.
        sent.resize(s.image.size());
        EXPECT_EQ(s.image, sent);
    }
}

}  // namespace
