// When the dialog lets the system end the session: never while the logger is being written to
// (the transfer and the restart command), always otherwise, the result's box included.
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "ui/text_format.h"

namespace hxtest {
namespace {

using hx::MbResult;

struct SessionCase {
    const char* name;
    bool logger = true;  // a target logger is attached
    std::vector<hxsim::Fault> faults = {};
    MbResult confirm = MbResult::Yes;  // the answer to message 1008
    bool workerStarts = true;
    std::vector<bool> changes;  // every change of the block, in order
    int lastBox;                // text of the last box
    int32_t code = 0;           // the code in it, for text 1003
};

void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionEndTest : public DialogTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionEndTest, RefusedOnlyWhileTheLoggerIsWritten) {
    const SessionCase& c = GetParam();
    std::shared_ptr<hxsim::LoggerModel> logger;
    // What the logger received, and whether a session end was refused at that moment.
    std::vector<std::pair<std::string, bool>> frames;
    if (c.logger) {
        logger = AttachLogger("kp63", 26, c.faults);
        logger->SetObserver([&](const std::string& line) {
            if (line.rfind(' ', 0) != 0) frames.emplace_back(line, host.SessionEndBlocked());
        });
    }
    Open();
    host.yesNoAnswers.push_back(c.confirm);
    host.workerStarts = c.workerStarts;
    std::vector<std::pair<std::u16string, bool>> boxes;
    host.onBox = [&](const Record& box) { boxes.emplace_back(box.text, host.SessionEndBlocked()); };
    std::vector<bool> atTicks;
    host.onTick = [&](int) { atTicks.push_back(host.SessionEndBlocked()); };

    dlg->OnUpdateClicked();

    EXPECT_EQ(host.SessionEndChanges(), c.changes);
    EXPECT_FALSE(host.SessionEndBlocked());
    // Every box of the dialog waits for a user who may be gone: none holds the session.
    ASSERT_FALSE(boxes.empty());
    for (const auto& [text, blocked] : boxes) EXPECT_FALSE(blocked) << hx::Utf16ToUtf8(text);
    EXPECT_EQ(boxes.back().first, c.lastBox == IDS_UPDATE_FAILED
                                      ? hx::FormatText(Text(c.lastBox), c.code)
                                      : Text(c.lastBox));
    // The transfer runs behind the ticks.
    for (bool blocked : atTicks) EXPECT_TRUE(blocked);
    // The probe comes before the user said yes; every block and the restart after.
    for (const auto& [line, blocked] : frames) {
        EXPECT_EQ(blocked, line.rfind("probe", 0) != 0) << line;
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
         .lastBox = CKPKN63UpdateDlg::kIdsRestartFailed},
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
