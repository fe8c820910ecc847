// The span in which the logger is written (the transfer and the restart command): the dialog
// refuses a session end and holds the PC awake then, and only then. Never at a box of the dialog,
// the result's box included, and released on every path.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/dialog_fixture.h"
#include "ui/update_dlg.h"

namespace hxtest {
namespace {

using hx::MbResult;

struct SessionCase {
    const char* name;
    bool logger = true;  // a target logger is attached
    std::vector<hxsim::Fault> faults = {};
    MbResult confirm = MbResult::Yes;  // the answer to message 1008
    bool workerStarts = true;
    // Before the worker's own box: the logger is gone when the worker opens it, the image is
    // missing, or the control file's hash is not the image's.
    bool goneAtWorkerStart = false;
    bool imageMissing = false;
    bool hashWrong = false;
    std::vector<bool> changes;  // every change of the block and of the hold, in order
    int lastBox;                // text of the last box
    int32_t code = 0;           // the code in it, for text 1003
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

// Whether a session end was refused, and whether the writing hold was held, at one moment.
struct Span {
    bool sessionEndBlocked;
    bool writingHeld;
    bool operator==(const Span&) const = default;
};

void PrintTo(const Span& s, std::ostream* os) {
    *os << "{session end blocked " << s.sessionEndBlocked << ", writing held " << s.writingHeld
        << "}";
}

constexpr Span kWriting{true, true};
constexpr Span kNotWriting{false, false};

class SessionEndTest : public DialogTest, public ::testing::WithParamInterface<SessionCase> {
  protected:
    Span Now() const { return {host.SessionEndBlocked(), system.writingHeld.load()}; }
    // At the worker's own box: the UI thread ends the span in its wait loop while the box waits.
    Span OnceTheUiHasLookedAtTheWorker() const {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Now() != kNotWriting && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Now();
    }
};

TEST_P(SessionEndTest, HeldOnlyWhileTheLoggerIsWritten) {
    const SessionCase& c = GetParam();
    std::shared_ptr<hxsim::LoggerModel> logger;
    // What the logger received, and the span at that moment.
    std::vector<std::pair<std::string, Span>> frames;
    if (c.logger) {
        logger = AttachLogger("kp63", 26, c.faults);
        logger->SetObserver([&](const std::string& line) {
            if (line.rfind(' ', 0) != 0) frames.emplace_back(line, Now());
        });
    }
    if (c.imageMissing) system.RemoveFile(InKit(u"GM-3hx_Firm.bin"));
    if (c.hashWrong) {
        system.PutFile(InKit(u"UpDateMng.txt"),
                       std::string(kControlFile) + "#H# " + std::string(64, '0'));
    }
    Open();
    host.yesNoAnswers.push_back(c.confirm);
    host.workerStarts = c.workerStarts;
    std::vector<std::pair<std::u16string, Span>> boxes;
    host.onBox = [&](const Record& box) {
        boxes.emplace_back(box.text, box.fromWorker ? OnceTheUiHasLookedAtTheWorker() : Now());
    };
    std::vector<Span> atTicks;
    host.onTick = [&](int) { atTicks.push_back(Now()); };
    std::vector<Span> atWorkerStart;
    host.onStartWorker = [&] {
        atWorkerStart.push_back(Now());
        if (c.goneAtWorkerStart) logger->SetPresent(false);
    };

    dlg->OnUpdateClicked();

    EXPECT_EQ(host.SessionEndChanges(), c.changes);
    EXPECT_EQ(system.WritingChanges(), c.changes);
    EXPECT_EQ(Now(), kNotWriting);
    EXPECT_FALSE(system.writingChangedElsewhere);
    // Held before the worker can run, also when it then cannot start.
    for (const Span& s : atWorkerStart) EXPECT_EQ(s, kWriting);
    // Every box of the dialog waits for a user who may be gone: none holds the span.
    ASSERT_FALSE(boxes.empty());
    for (const auto& [text, span] : boxes) EXPECT_EQ(span, kNotWriting) << hx::Utf16ToUtf8(text);
    EXPECT_EQ(boxes.back().first, c.lastBox == IDS_UPDATE_FAILED
                                      ? hx::FormatText(Text(c.lastBox), c.code)
                                      : Text(c.lastBox));
    // The transfer runs behind the ticks.
    for (const Span& s : atTicks) EXPECT_EQ(s, kWriting);
    // The probe comes before the user said yes; every block and the restart after.
    for (const auto& [line, span] : frames) {
        EXPECT_EQ(span, line.rfind("probe", 0) != 0 ? kWriting : kNotWriting) << line;
    }
}

using hxsim::FaultKind;
using hxsim::FaultScope;

std::vector<SessionCase> SessionCases() {
    return {
        {.name = "no_logger", .logger = false, .changes = {}, .lastBox = IDS_NOT_CONNECTED},
        {.name = "declined", .confirm = MbResult::No, .changes = {}, .lastBox = IDS_CONFIRM_ERASE},
        {.name = "success", .changes = {true, false}, .lastBox = IDS_UPDATE_SUCCEEDED},
        {.name = "transfer_failed",
         .faults = {{FaultKind::Status, FaultScope::Block, 1, 9}},
         .changes = {true, false},
         .lastBox = IDS_UPDATE_FAILED,
         .code = hx::transfer::kRecording},
        // Gone after the last block: the restart cannot open it.
        {.name = "restart_failed",
         .faults = {{FaultKind::Unplug, FaultScope::Block, 2, 0}},
         .changes = {true, false},
         .lastBox = IDS_RESTART_NOT_SENT},
        {.name = "open_failed",
         .goneAtWorkerStart = true,
         .changes = {true, false},
         .lastBox = IDS_UPDATE_FAILED,
         .code = hx::transfer::kOpenFailed},
        // Read before any logger is touched: its box comes first, and nothing is held.
        {.name = "image_unreadable",
         .imageMissing = true,
         .changes = {},
         .lastBox = IDS_FIRMWARE_UNREADABLE},
        {.name = "image_damaged",
         .hashWrong = true,
         .changes = {true, false},
         .lastBox = IDS_UPDATE_FAILED,
         .code = hx::transfer::kImageDamaged},
        {.name = "worker_refused",
         .workerStarts = false,
         .changes = {true, false},
         .lastBox = IDS_UPDATE_FAILED,
         .code = hx::update::kWorkerNotStarted},
    };
}

INSTANTIATE_TEST_SUITE_P(Phases, SessionEndTest, ::testing::ValuesIn(SessionCases()),
                         [](const ::testing::TestParamInfo<SessionCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace hxtest
