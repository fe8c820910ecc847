// The update dialog driven through the scripted host: start-up, the update command with its
// probe, confirmation, worker and wait loop, the progress ticks, results, help and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/dialog_fixture.h"

namespace hxtest {
namespace {

using hx::MbButtons;
using hx::MbIcon;
using hx::MbResult;
using State = CKPKN63UpdateDlg::State;
namespace transfer = hx::transfer;

std::string U8(const std::u16string& text) {
    return hx::Utf16ToUtf8(text);
}

// One line per recorded call, so a failing sequence reads plainly.
std::string Render(const Record& r) {
    // Each case prints only the fields that call uses. The expected sequences below are compared
    // with these exact words, so changing one here changes what many tests must expect.
    switch (r.call) {
        case Call::Title:
            return "title " + U8(r.text);
        case Call::ControlText:
            return (r.id == IDC_STATUS ? "status " : "text " + std::to_string(r.id) + " ") +
                   U8(r.text);
        case Call::Enable:
            return "enable " + std::to_string(r.id) + (r.value ? " on" : " off");
        case Call::Icons:
            return "icons";
        case Call::ProgressRange:
            return "range " + std::to_string(r.id) + " " + std::to_string(r.value);
        case Call::ProgressPos:
            return "pos " + std::to_string(r.value);
        case Call::Box:
            return std::string("box ") +
                   (r.icon == MbIcon::Information ? "Information" : "Warning") +
                   (r.buttons == MbButtons::Ok ? " OK" : " YesNo") +
                   (r.fromWorker ? " worker " : " ") + U8(r.text);
        case Call::SetTimer:
            return "settimer " + std::to_string(r.id) + " " + std::to_string(r.value);
        case Call::KillTimer:
            return "killtimer " + std::to_string(r.id);
        case Call::StartWorker:
            // The record is made whether or not the worker started; its value tells which, so a
            // refusal still has its place in the sequence.
            return r.value ? "worker" : "worker refused";
        case Call::Exit:
            return "exit " + std::to_string(r.id);
        case Call::EndDialog:
            return "end " + std::to_string(r.id);
        case Call::CommonControls:
            return "commoncontrols";
        case Call::RegistryKey:
            return "registry " + U8(r.text);
        case Call::Tick:
            return "tick";
    }
    // Reached only for a value that none of the cases names; the mark then shows up in the failing
    // comparison.
    return "?";
}

std::vector<std::string> Render(const std::vector<Record>& records, bool withTicks = true) {
    std::vector<std::string> out;
    for (const Record& r : records) {
        // How many ticks come depends on how long the transfer takes, so tests whose cases differ
        // in timing leave them out.
        if (!withTicks && r.call == Call::Tick) continue;
        out.push_back(Render(r));
    }
    return out;
}

std::string Status(int id) {
    return "status " + U8(Text(id));
}
std::string InfoBox(int id) {
    return "box Information OK " + U8(Text(id));
}
// Puts the code in place of the two characters "%d": -200 gives "アップデート失敗(code=-200)". The text
// must contain "%d", since replace throws when find comes back with npos.
std::string Failed(int code) {
    return U8(Text(IDS_UPDATE_FAILED))
        .replace(U8(Text(IDS_UPDATE_FAILED)).find("%d"), 2, std::to_string(code));
}

// ---- Start-up -------------------------------------------------------------------------------

struct StartCase {
    const char* name;
    const char* controlFile;  // nullptr: no file
    bool viewerBeside = false;
    bool opens;
    std::u16string title = u"";  // when it opens
};

class StartUpTest : public DialogTest, public ::testing::WithParamInterface<StartCase> {};

// Construction and OnInitDialog are checked apart: the constructor alone sets g_pMainDlg, while
// the trace switch, the control file and the window's texts belong to OnInitDialog.
TEST_P(StartUpTest, ChecksTheControlFileBeforeTheDialogIsUsable) {
    const StartCase& c = GetParam();
    if (c.controlFile) {
        system.PutFile(InKit(u"UpDateMng.txt"), c.controlFile);
    } else {
        system.RemoveFile(InKit(u"UpDateMng.txt"));
    }
    // The viewer has to exist before OnInitDialog, which looks for it once.
    if (c.viewerBeside) system.PutFile(u"C:\\Kit\\TraceScope.exe", "");

    dlg = std::make_unique<CKPKN63UpdateDlg>(host);
    EXPECT_EQ(g_pMainDlg, dlg.get());
    EXPECT_EQ(dlg->OnInitDialog(), c.opens);
    // The trace switch comes first, whatever the control file holds.
    EXPECT_EQ(g_bTraceEnabled, c.viewerBeside ? 1 : 0);

    if (c.opens) {
        EXPECT_EQ(Render(host.Records()),
                  (std::vector<std::string>{"icons", "title " + U8(c.title), "range 0 100",
                                            Status(IDS_GUIDE)}));
        // No Exit was recorded, so the host's exit code still has its starting value.
        EXPECT_EQ(host.exitCode, -1);
        EXPECT_EQ(dlg->GetState(), State::Idle);
    } else {
        // Message 1002, then the process ends with 0; nothing of the dialog is set up.
        EXPECT_EQ(Render(host.Records()),
                  (std::vector<std::string>{"icons", InfoBox(IDS_BAD_CONTROL_FILE), "exit 0"}));
        EXPECT_EQ(host.exitCode, 0);
        EXPECT_EQ(dlg->GetState(), State::Closed);
        // The dialog is already Closed, so a button press is refused and cannot end it a second
        // time.
        EXPECT_FALSE(dlg->OnOK());
    }
}

// A start needs all five values. One missing line, an X of zero or a version tag without text is
// refused like a missing file. Blanks after the version are kept, so "1.02" with two blanks gives
// "(1.02  )" in the title, and plain line feeds serve as well as CR LF.
std::vector<StartCase> StartCases() {
    return {
        {.name = "complete",
         .controlFile = kControlFile,
         .opens = true,
         .title = u"KP/KN-63ファームウェアアップデート(1.02)"},
        {.name = "viewer",
         .controlFile = kControlFile,
         .viewerBeside = true,
         .opens = true,
         .title = u"KP/KN-63ファームウェアアップデート(1.02)"},
        {.name = "blanks",
         .controlFile = "#V# 1.02  \n#X# 1\n#Y# 2\n#E# 3\n#C# 4\n",
         .opens = true,
         .title = u"KP/KN-63ファームウェアアップデート(1.02  )"},
        {.name = "missing", .controlFile = nullptr, .opens = false},
        {.name = "missingWithViewer", .controlFile = nullptr, .viewerBeside = true, .opens = false},
        {.name = "noC", .controlFile = "#V# 1.02\n#X# 1\n#Y# 2\n#E# 3\n", .opens = false},
        {.name = "zeroX", .controlFile = "#V# 1.02\n#X# 0\n#Y# 2\n#E# 3\n#C# 4\n", .opens = false},
        {.name = "emptyVersion",
         .controlFile = "#V#\n#X# 1\n#Y# 2\n#E# 3\n#C# 4\n",
         .opens = false},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, StartUpTest, ::testing::ValuesIn(StartCases()),
                         [](const ::testing::TestParamInfo<StartCase>& p) { return p.param.name; });

struct ViewerCase {
    const char* name;
    std::u16string viewerFile;  // what the host names the viewer
    std::u16string existing;    // the one file that exists
    int32_t expected;
};

class TraceSwitchTest : public DialogTest, public ::testing::WithParamInterface<ViewerCase> {};

// The host supplies the viewer's file name and the program's folder supplies the path. The match
// is exact: "TraceScope" does not find "TraceScope.exe", and a viewer one folder up does not
// count.
TEST_P(TraceSwitchTest, LooksForTheViewerBesideTheProgram) {
    const ViewerCase& c = GetParam();
    host.viewerFile = c.viewerFile;
    system.PutFile(c.existing, "");
    Open();
    EXPECT_EQ(g_bTraceEnabled, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, TraceSwitchTest,
    ::testing::Values(ViewerCase{"windows", u"TraceScope.exe", u"C:\\Kit\\TraceScope.exe", 1},
                      ViewerCase{"linux", u"TraceScope", u"C:\\Kit\\TraceScope", 1},
                      ViewerCase{"linuxNameOnly", u"TraceScope", u"C:\\Kit\\TraceScope.exe", 0},
                      ViewerCase{"elsewhere", u"TraceScope.exe", u"C:\\TraceScope.exe", 0},
                      ViewerCase{"absent", u"TraceScope.exe", u"", 0}),
    [](const ::testing::TestParamInfo<ViewerCase>& p) { return p.param.name; });

// The switch is read in OnInitDialog and stays as it is for the life of the dialog; a click on
// update does not look again.
TEST_F(DialogTest, ViewerPutThereLaterHasNoEffectUntilTheNextStart) {
    Open();
    system.PutFile(u"C:\\Kit\\TraceScope.exe", "");
    dlg->OnUpdateClicked();  // no logger: message 1000
    EXPECT_EQ(g_bTraceEnabled, 0);
}

// ---- Probe outcomes that end the attempt ---------------------------------------------------

struct ProbeCase {
    const char* name;
    std::vector<uint32_t> models;  // one logger per entry
    int message;
};

class ProbeOutcomeTest : public DialogTest, public ::testing::WithParamInterface<ProbeCase> {};

// Only target models are counted, so {26, 40, 26} is two loggers and {30} is none. Both results
// stop the attempt before the question, which is why no button is disabled, no timer is set and no
// worker starts.
TEST_P(ProbeOutcomeTest, NotExactlyOneLoggerTouchesNothingButTheBar) {
    const ProbeCase& c = GetParam();
    for (size_t i = 0; i < c.models.size(); ++i) {
        AttachLogger("kp" + std::to_string(i), c.models[i]);
    }
    Open();
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    // The bar goes back to 0 before the outcome of the probe is known, so even a fruitless click
    // resets it.
    EXPECT_EQ(Render(Since(mark)), (std::vector<std::string>{"pos 0", InfoBox(c.message)}));
    // No worker ran to store a result, so the status still holds the value the click gave it.
    EXPECT_EQ(g_nUpdateStatus.load(), hx::update::kRunning);
    EXPECT_EQ(host.Status(), Text(IDS_GUIDE));
    EXPECT_TRUE(host.Enabled(IDC_UPDATE));
    EXPECT_TRUE(host.Enabled(IDOK));
    EXPECT_EQ(dlg->GetState(), State::Idle);
}

INSTANTIATE_TEST_SUITE_P(Loggers, ProbeOutcomeTest,
                         ::testing::Values(ProbeCase{"none", {}, IDS_NOT_CONNECTED},
                                           ProbeCase{"otherModelOnly", {30}, IDS_NOT_CONNECTED},
                                           ProbeCase{"two", {26, 27}, IDS_MULTI_CONNECTED},
                                           ProbeCase{"three", {27, 26, 27}, IDS_MULTI_CONNECTED},
                                           ProbeCase{
                                               "twoAndAnother", {26, 40, 26}, IDS_MULTI_CONNECTED}),
                         [](const ::testing::TestParamInfo<ProbeCase>& p) { return p.param.name; });

TEST_F(DialogTest, AnsweringNoSendsNothingAndLeavesTheStatusLine) {
    auto logger = AttachLogger("kp63");
    Open();
    // Without an entry here the scripted host answers Yes, as the tests that update without
    // setting one rely on.
    host.yesNoAnswers = {MbResult::No};
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    EXPECT_EQ(Render(Since(mark)),
              (std::vector<std::string>{"pos 0",
                                        "box Information YesNo " + U8(Text(IDS_CONFIRM_ERASE))}));
    EXPECT_EQ(host.Status(), Text(IDS_GUIDE));
    EXPECT_EQ(dlg->GetState(), State::Idle);
    const hxsim::Received got = logger->Snapshot();
    // One probe only: the second one belongs to the Yes answer.
    EXPECT_EQ(got.probes, 1);
    EXPECT_EQ(got.transfers, 0);
    EXPECT_EQ(got.restarts, 0);
}

// ---- Loggers that change while the question waits -------------------------------------------

struct ChangeCase {
    // One change made while the question is open. The defaults mean that nothing leaves and
    // nothing arrives; message is the box that must follow, and receiver is null when no logger
    // may be written.
    const char* name;
    bool targetLeaves = false;
    const char* arrives = nullptr;  // nullptr: none
    uint32_t arrivingModel = 0;
    int message;                     // the box after the question
    const char* receiver = nullptr;  // the logger that gets the image, nullptr: none
};

class ChangeAtQuestionTest : public DialogTest, public ::testing::WithParamInterface<ChangeCase> {};

// The question may stay open as long as the user likes; the probe after the answer decides.
TEST_P(ChangeAtQuestionTest, TheProbeAfterTheAnswerDecides) {
    const ChangeCase& c = GetParam();
    std::map<std::string, std::shared_ptr<hxsim::LoggerModel>> loggers;
    loggers["kp63"] = AttachLogger("kp63");
    Open();
    // Runs while the question is open, so the change falls between the first probe and the second.
    // The result box comes through here too and must not trigger the change again.
    host.onBox = [&](const Record& box) {
        if (box.buttons != MbButtons::YesNo) return;
        if (c.targetLeaves) backend.Detach("kp63");
        // "a..." sorts before "kp63": the index the first probe found now names the stranger.
        if (c.arrives != nullptr) loggers[c.arrives] = AttachLogger(c.arrives, c.arrivingModel);
    };
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    std::vector<std::string> boxes;
    for (const Record& r : Since(mark)) {
        if (r.call == Call::Box) boxes.push_back(Render(r));
    }
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"box Information YesNo " + U8(Text(IDS_CONFIRM_ERASE)),
                                        InfoBox(c.message)}));
    for (const auto& [name, logger] : loggers) {
        SCOPED_TRACE(name);
        const hxsim::Received got = logger->Snapshot();
        if (c.receiver != nullptr && name == c.receiver) {
            EXPECT_TRUE(got.CompleteUpdate());
            EXPECT_EQ(got.ImageBytes(), Image(3 * 128));
        } else {
            // Being spared means more than no started transfer: no block may arrive outside one,
            // and no restart either.
            EXPECT_EQ(got.transfers, 0);
            EXPECT_EQ(got.strayBlocks, 0);
            EXPECT_EQ(got.restarts, 0);
        }
    }
    if (c.receiver == nullptr) {
        // Back to idle as after any probe that found no single target: nothing disabled.
        for (const Record& r : Since(mark)) EXPECT_NE(r.call, Call::Enable) << Render(r);
        EXPECT_EQ(g_nUpdateStatus.load(), hx::update::kRunning);
        EXPECT_EQ(host.Status(), Text(IDS_GUIDE));
    }
    EXPECT_EQ(dlg->GetState(), State::Idle);
    // The lock and the device handles must be given back whichever way the attempt ended.
    EXPECT_FALSE(system.lockHeld);
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

// With "a40" sorting first, "kp63" moves from index 0 to index 1, and the image must still reach
// "kp63". When "a27" takes the place of "kp63" it is a single valid target, so it gets the image.
// Two targets or none end the attempt with the same messages as a first probe would.
std::vector<ChangeCase> ChangeCases() {
    return {
        {.name = "strangerSortingFirst",
         .arrives = "a40",
         .arrivingModel = 40,
         .message = IDS_UPDATE_SUCCEEDED,
         .receiver = "kp63"},
        {.name = "secondTarget",
         .arrives = "a27",
         .arrivingModel = 27,
         .message = IDS_MULTI_CONNECTED},
        {.name = "targetGone", .targetLeaves = true, .message = IDS_NOT_CONNECTED},
        {.name = "targetSwapped",
         .targetLeaves = true,
         .arrives = "a27",
         .arrivingModel = 27,
         .message = IDS_UPDATE_SUCCEEDED,
         .receiver = "a27"},
        {.name = "swappedForAStranger",
         .targetLeaves = true,
         .arrives = "a40",
         .arrivingModel = 40,
         .message = IDS_NOT_CONNECTED},
    };
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeAtQuestionTest, ::testing::ValuesIn(ChangeCases()),
                         [](const ::testing::TestParamInfo<ChangeCase>& p) {
                             return p.param.name;
                         });

// ---- One copy of the program at a time ------------------------------------------------------

TEST_F(DialogTest, LoggerLockHeldElsewhereTouchesNoLogger) {
    // The lock is tried before the probe, so a refusal leaves the logger without a single frame,
    // not even a question about its model.
    auto logger = AttachLogger("kp63");
    Open();
    system.otherCopyHoldsLock = true;
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    EXPECT_EQ(Render(Since(mark)), (std::vector<std::string>{"pos 0", InfoBox(IDS_LOGGER_BUSY)}));
    EXPECT_EQ(logger->Snapshot().probes, 0);
    EXPECT_TRUE(logger->Snapshot().writes.empty());
    EXPECT_EQ(host.Status(), Text(IDS_GUIDE));
    EXPECT_EQ(dlg->GetState(), State::Idle);

    // Once the other copy is done, the same dialog updates as usual.
    system.otherCopyHoldsLock = false;
    dlg->OnUpdateClicked();
    EXPECT_TRUE(logger->Snapshot().CompleteUpdate());
}

// A lock that cannot be had is not another updater: the box names the fault and where it lies,
// and no logger is touched.
TEST_F(DialogTest, LoggerLockThatCannotBeHadNamesTheFault) {
    // The failure holds the kind of fault, the path and the system's error number. The number is
    // shown only for Other, as "(code=37)"; the named kinds show their own text and the path.
    struct Case {
        hx::LockFailure failure;
        std::string detail;  // the second line of the box
    };
    const Case cases[] = {
        {{hx::LockFault::WrongKind, u"/r/{X}", 20}, U8(Text(IDS_LOCK_WRONG_KIND)) + ": /r/{X}"},
        {{hx::LockFault::NoPermission, u"/r", 13}, U8(Text(IDS_LOCK_NO_PERMISSION)) + ": /r"},
        {{hx::LockFault::TooManyFiles, u"/r", 24}, U8(Text(IDS_TOO_MANY_FILES)) + ": /r"},
        {{hx::LockFault::NoMemory, u"/r", 12}, U8(Text(IDS_NO_MEMORY)) + ": /r"},
        {{hx::LockFault::Other, u"/r", 37}, U8(Text(IDS_LOCK_OTHER)) + "(code=37): /r"},
    };
    auto logger = AttachLogger("kp63");
    Open();
    // All cases use the same dialog, so each refusal has to bring it back to Idle; otherwise the
    // next click would be ignored and record nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        system.lockCannotBeHad = c.failure;
        const size_t mark = host.Records().size();
        dlg->OnUpdateClicked();
        EXPECT_EQ(Render(Since(mark)),
                  (std::vector<std::string>{
                      "pos 0", "box Warning OK " + U8(Text(IDS_LOCK_FAULT)) + "\n" + c.detail}));
        EXPECT_EQ(dlg->GetState(), State::Idle);
    }
    EXPECT_EQ(logger->Snapshot().probes, 0);
    EXPECT_TRUE(logger->Snapshot().writes.empty());
    EXPECT_FALSE(system.lockHeld);
}

// No device root (the default one is often missing): no logger is attached, message 1000, not a
// fault of the lock; and once there is one, the lock is taken as usual.
TEST_F(DialogTest, NoDeviceRootIsNoLoggerAttached) {
    auto logger = AttachLogger("kp63");
    Open();
    // Missing is the one lock fault that does not lead to the fault box: it ends like a probe that
    // found nothing.
    system.lockCannotBeHad = hx::LockFailure{hx::LockFault::Missing, u"/run/hxlinkkit", 2};
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();
    EXPECT_EQ(Render(Since(mark)), (std::vector<std::string>{"pos 0", InfoBox(IDS_NOT_CONNECTED)}));
    EXPECT_EQ(logger->Snapshot().probes, 0);
    // The probe never ran, so the index keeps the -1 that SetUp gave it.
    EXPECT_EQ(g_nFoundDevice, -1);
    EXPECT_EQ(host.Status(), Text(IDS_GUIDE));
    EXPECT_EQ(dlg->GetState(), State::Idle);

    system.lockCannotBeHad.reset();
    dlg->OnUpdateClicked();
    EXPECT_TRUE(logger->Snapshot().CompleteUpdate());
}

// What an update needs at once cannot be had: the box names it before any logger is touched,
// and the lock is let go.
TEST_F(DialogTest, AShortResourceIsNamedBeforeTheProbe) {
    auto logger = AttachLogger("kp63");
    Open();
    // The value is the id of the text for the box's second line; 0 stands for nothing missing.
    system.missingResource = IDS_TOO_MANY_FILES;
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();
    EXPECT_EQ(Render(Since(mark)),
              (std::vector<std::string>{"pos 0", "box Warning OK " + U8(Text(IDS_CANNOT_START)) +
                                                     "\n" + U8(Text(IDS_TOO_MANY_FILES))}));
    EXPECT_EQ(logger->Snapshot().probes, 0);
    // The lock is taken before this check, so the early end has to release it as well.
    EXPECT_FALSE(system.lockHeld);
    EXPECT_EQ(dlg->GetState(), State::Idle);

    system.missingResource = 0;
    dlg->OnUpdateClicked();
    EXPECT_TRUE(logger->Snapshot().CompleteUpdate());
}

TEST_F(DialogTest, LoggerLockIsHeldFromTheProbeToTheRestart) {
    auto logger = AttachLogger("kp63");
    Open();
    // Every frame the logger saw (probes, blocks, the restart) came while the lock was held.
    std::atomic<int> frames{0};
    std::atomic<int> framesUnlocked{0};
    logger->SetObserver([&](const std::string&) {
        ++frames;
        if (!system.lockHeld) ++framesUnlocked;
    });
    // Pairs each box text, and the worker's start, with the state of the lock at that moment, so
    // one comparison checks both order and locking over all three clicks.
    std::vector<std::pair<std::string, bool>> heldAt;
    host.onBox = [&](const Record& box) { heldAt.emplace_back(U8(box.text), system.lockHeld); };
    host.onStartWorker = [&] { heldAt.emplace_back("worker", system.lockHeld); };
    dlg->OnUpdateClicked();  // success
    // Set only after the first click, which had to be answered with Yes for the update to run.
    host.yesNoAnswers = {MbResult::No};
    dlg->OnUpdateClicked();  // declined
    backend.Detach("kp63");
    dlg->OnUpdateClicked();  // no logger

    // Released before each result box, so a second copy may go on while this one's box is open.
    EXPECT_EQ(heldAt, (std::vector<std::pair<std::string, bool>>{
                          {U8(Text(IDS_CONFIRM_ERASE)), true},
                          {"worker", true},
                          {U8(Text(IDS_UPDATE_SUCCEEDED)), false},
                          {U8(Text(IDS_CONFIRM_ERASE)), true},
                          {U8(Text(IDS_NOT_CONNECTED)), false},
                      }));
    EXPECT_EQ(logger->Snapshot().restarts, 1);
    // The successful click probes twice and the declined one once; the third finds the logger
    // detached and adds none. With three blocks and one restart that makes at least 7 frames,
    // which proves that the check for unlocked frames had something to look at.
    EXPECT_GE(frames.load(), 3 + 3 + 1);  // probes, blocks, the restart
    EXPECT_EQ(framesUnlocked.load(), 0);
    EXPECT_FALSE(system.lockHeld);
}

// ---- A whole update ------------------------------------------------------------------------

TEST_F(DialogTest, SuccessfulUpdateOfThreeBlocks) {
    // Late answers for blocks 1 and 2 spread the transfer over several ticks.
    auto logger = AttachLogger("kp63", 27,
                               {{hxsim::FaultKind::Late, hxsim::FaultScope::Block, 1, 1500},
                                {hxsim::FaultKind::Late, hxsim::FaultScope::Block, 2, 1500}});
    Open();
    std::vector<State> statesAtTicks;
    std::vector<bool> updateEnabledAtTicks;
    // Samples the dialog from inside its own wait loop, the only time when Updating and the
    // disabled buttons can be seen.
    host.onTick = [&](int) {
        statesAtTicks.push_back(dlg->GetState());
        // Either button being enabled counts as a failure, so one flag per tick covers both.
        updateEnabledAtTicks.push_back(host.Enabled(IDC_UPDATE) || host.Enabled(IDOK));
    };
    const size_t mark = host.Records().size();
    const int64_t start = time.NowMs();
    dlg->OnUpdateClicked();

    // Ticks every virtual second: block 0's 2000 ms pause, then blocks 1 and 2 acknowledged
    // 1.5 s after they were sent. blocksDone is an index, so 2 of 3 would only show 66.
    const std::vector<std::string> expected = {
        "pos 0",
        "box Information YesNo " + U8(Text(IDS_CONFIRM_ERASE)),
        "enable 1001 off",
        "enable 1 off",
        "settimer 1234 1000",
        "worker",
        Status(IDS_UPDATING),
        "tick",
        "pos 0",  // 1 s: block 0 sent, waiting
        "tick",
        "pos 0",  // 2 s
        "tick",
        "pos 0",  // 3 s: block 0 acknowledged (index 0), block 1 pending
        "tick",
        "pos 33",  // 4 s: block 1 acknowledged
        "tick",
        "pos 33",  // 5 s: the last answer arrives at this moment
        "killtimer 1234",
        "enable 1001 on",
        "enable 1 on",
        "pos 100",
        Status(IDS_UPDATE_SUCCEEDED),
        InfoBox(IDS_UPDATE_SUCCEEDED),
    };
    // The order carries rules. Both buttons are off before the timer and the worker start, so no
    // second command can slip in. The timer is stopped before the bar is set to 100, since a later
    // tick would put it back to 66. The lasting status line comes before the box that blocks.
    EXPECT_EQ(Render(Since(mark)), expected);
    EXPECT_EQ(g_nUpdateStatus.load(), 0);
    EXPECT_EQ(dlg->GetState(), State::Idle);
    EXPECT_FALSE(host.TimerRunning());
    for (State s : statesAtTicks) EXPECT_EQ(s, State::Updating);
    for (bool enabled : updateEnabledAtTicks) EXPECT_FALSE(enabled);
    EXPECT_EQ(dlg->totalBlocks.load(), 3);
    // The finished dialog keeps the index of the last block, so a new attempt has to clear it
    // itself.
    EXPECT_EQ(dlg->blocksDone.load(), 2);

    const hxsim::Received got = logger->Snapshot();
    EXPECT_EQ(got.ImageBytes(), Image(3 * 128));
    EXPECT_EQ(got.restarts, 1);
    EXPECT_TRUE(got.CompleteUpdate());
    // Block 0 takes 2000 ms and blocks 1 and 2 take 1500 ms each, which makes 5000 ms of virtual
    // time.
    EXPECT_GE(time.NowMs() - start, 5000);  // the restart's pauses come on top
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

TEST_F(DialogTest, SecondUpdateStartsTheBarAtZeroAgain) {
    auto logger = AttachLogger("kp63");
    Open();
    dlg->OnUpdateClicked();
    // The first run must have succeeded, because only then does it leave the bar at 100 and the
    // counters at 2 of 3 for the second run to clear.
    ASSERT_EQ(g_nUpdateStatus.load(), 0);
    std::vector<int> seenAtTicks;
    host.onTick = [&](int) { seenAtTicks.push_back(host.Positions().back()); };
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    const std::vector<Record> second = Since(mark);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(Render(second.front()), "pos 0");
    // No answer is late here, so only block 0's pause of 2000 ms spans ticks, and that gives two.
    // Counters left from the first run would show 66 instead of 0.
    EXPECT_EQ(seenAtTicks, (std::vector<int>{0, 0}));
    EXPECT_EQ(host.Positions().back(), 100);
    EXPECT_EQ(logger->Snapshot().transfers, 2);
    EXPECT_EQ(logger->Snapshot().restarts, 2);
}

// ---- Failures ------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::vector<hxsim::Fault> faults;
    int32_t code;
};

class TransferFailureTest : public DialogTest, public ::testing::WithParamInterface<FailureCase> {};

// Whichever block fails and for whatever reason, the end is the same: timer off, buttons on, bar
// at 100, then the code in the status line and in the box. A failed transfer must not be followed
// by a restart.
TEST_P(TransferFailureTest, ShowsTheCodeAndReturnsToIdle) {
    const FailureCase& c = GetParam();
    auto logger = AttachLogger("kp63", 26, c.faults);
    Open();
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    const std::vector<std::string> all = Render(Since(mark), false);
    // Takes the last six calls. The minimum keeps the start of the range inside the vector when
    // fewer were recorded, so the test fails by comparison and not by a bad iterator.
    const std::vector<std::string> tail(all.end() - std::min<size_t>(all.size(), 6), all.end());
    const std::string text = Failed(c.code);
    EXPECT_EQ(tail,
              (std::vector<std::string>{"killtimer 1234", "enable 1001 on", "enable 1 on",
                                        "pos 100", "status " + text, "box Warning OK " + text}))
        << "code " << c.code;
    // The status keeps the failure code after the dialog is idle again, until the next attempt
    // changes it.
    EXPECT_EQ(g_nUpdateStatus.load(), c.code);
    EXPECT_EQ(dlg->GetState(), State::Idle);
    EXPECT_EQ(logger->Snapshot().restarts, 0);
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

using hxsim::FaultKind;
using hxsim::FaultScope;
std::vector<FailureCase> FailureCases() {
    namespace T = hx::transfer;
    // A fault names its kind, its scope, the block index counted from 0 and a value that depends
    // on the kind, such as the status the logger answers. Status 9 and status 15 have results of
    // their own, while another one such as 3 ends as kStatusUnknown. The faults are spread over
    // first, middle and last block.
    return {
        {"recording", {{FaultKind::Status, FaultScope::Block, 0, 9}}, T::kRecording},
        {"notAccepted", {{FaultKind::Status, FaultScope::Block, 1, 15}}, T::kNotAccepted},
        {"otherStatus", {{FaultKind::Status, FaultScope::Block, 2, 3}}, T::kStatusUnknown},
        {"wrongNumber", {{FaultKind::WrongNumber, FaultScope::Block, 1, 0}}, T::kNumberMismatch},
        {"wrongCode", {{FaultKind::WrongCode, FaultScope::Block, 0, 0}}, T::kCommandTypeError},
        {"errorCode", {{FaultKind::ErrorCode, FaultScope::Block, 1, 5}}, T::kErrorCode},
        {"noAnswer", {{FaultKind::NoAnswer, FaultScope::Block, 2, 0}}, T::kNoAnswer},
        {"refusedCommand", {{FaultKind::RefuseCmd, FaultScope::Block, 1, 0}}, T::kCommandNotSent},
        {"refusedBlock", {{FaultKind::RefuseBlock, FaultScope::Block, 0, 0}}, T::kBlockNotSent},
    };
}

INSTANTIATE_TEST_SUITE_P(Faults, TransferFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& p) {
                             return p.param.name;
                         });

// A failure the worker reports in a box of its own: workerMessage is that box's text id, and code
// is what the result afterwards shows.
struct WorkerMessageCase {
    const char* name;
    bool unplugAtWorkerStart = false;
    int workerMessage;
    int32_t code;
};

class WorkerMessageTest : public DialogTest,
                          public ::testing::WithParamInterface<WorkerMessageCase> {};

// Two boxes tell of one failure: the worker first names the cause, then the dialog shows the code.
// The dialog must wait for the worker's box to be closed before it shows its own.
TEST_P(WorkerMessageTest, ComesBeforeTheResult) {
    const WorkerMessageCase& c = GetParam();
    auto logger = AttachLogger("kp63");
    Open();
    // Gone after the second probe, when nothing but the worker's own open can notice.
    host.onStartWorker = [&] {
        if (c.unplugAtWorkerStart) logger->SetPresent(false);
    };
    host.onBox = [&](const Record& box) {
        // The user takes 2.5 s to read the worker's message: two ticks come meanwhile, before
        // any image was read.
        if (box.fromWorker) {
            // 2500 ms pass the ticks at 1000 and 2000 ms, and the worker's box stays open until
            // both have been handled.
            time.Advance(2500);
            host.LetTicksThrough();
        }
    };
    std::vector<int> positionsAtTicks;
    // Notes where the bar stands at each tick; the click itself set it to 0.
    host.onTick = [&](int) { positionsAtTicks.push_back(host.Positions().back()); };
    dlg->OnUpdateClicked();

    std::vector<std::string> boxes;
    for (const Record& r : host.Boxes()) boxes.push_back(Render(r));
    const std::string failed = Failed(c.code);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"box Information YesNo " + U8(Text(IDS_CONFIRM_ERASE)),
                                        "box Warning OK worker " + U8(Text(c.workerMessage)),
                                        "box Warning OK " + failed}));
    EXPECT_EQ(host.Status(), hx::Utf8ToUtf16(failed));
    EXPECT_EQ(host.Positions().back(), 100);
    // The worker gave up before it stored a total. With a total of 0 there is no percentage to
    // work out, and the two ticks must leave the bar at 0.
    EXPECT_EQ(dlg->totalBlocks.load(), 0);
    EXPECT_EQ(positionsAtTicks, (std::vector<int>{0, 0}));
    EXPECT_EQ(backend.OpenHandleCount(), 0);
}

std::vector<WorkerMessageCase> WorkerMessageCases() {
    return {
        {.name = "loggerGone",
         .unplugAtWorkerStart = true,
         .workerMessage = IDS_USB_OPEN_ERROR,
         .code = transfer::kOpenFailed},
    };
}

INSTANTIATE_TEST_SUITE_P(Causes, WorkerMessageTest, ::testing::ValuesIn(WorkerMessageCases()),
                         [](const ::testing::TestParamInfo<WorkerMessageCase>& p) {
                             return p.param.name;
                         });

// An image that cannot be read is told before any logger is touched, so the user is never asked
// to agree to erase a logger that then cannot be written.
TEST_F(DialogTest, UnreadableImageIsToldBeforeTheQuestion) {
    // A file without bytes is treated like a file that is not there.
    const struct {
        const char* name;
        bool present;
    } cases[] = {{"missing", false}, {"empty", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round gets a new logger under the same name, so its probe count starts at 0. The
        // Detach at the end of the round keeps the next one from finding two.
        auto logger = AttachLogger("kp63");
        if (c.present) {
            system.PutFile(InKit(u"GM-3hx_Firm.bin"), std::vector<uint8_t>{});
        } else {
            system.RemoveFile(InKit(u"GM-3hx_Firm.bin"));
        }
        Open();
        const size_t mark = host.Records().size();
        dlg->OnUpdateClicked();

        EXPECT_EQ(Render(Since(mark)),
                  (std::vector<std::string>{
                      "pos 0", "box Warning OK " + U8(Text(IDS_FIRMWARE_UNREADABLE))}));
        // The image is read before the first probe, so the logger has seen no frame at all when
        // the box appears.
        EXPECT_EQ(logger->Snapshot().probes, 0);
        EXPECT_TRUE(logger->Snapshot().writes.empty());
        EXPECT_FALSE(system.lockHeld);
        EXPECT_EQ(dlg->GetState(), State::Idle);

        // Put right, the next press updates.
        system.PutFile(InKit(u"GM-3hx_Firm.bin"), Image(3 * 128));
        dlg->OnUpdateClicked();
        EXPECT_EQ(g_nUpdateStatus.load(), 0);
        EXPECT_EQ(logger->Snapshot().ImageBytes(), Image(3 * 128));
        backend.Detach("kp63");
    }
}

// The image read before the question is the one sent: a file changed while the question is
// open does not reach the logger half old, half new.
TEST_F(DialogTest, TheImageReadBeforeTheQuestionIsSent) {
    auto logger = AttachLogger("kp63");
    Open();
    // Removes the file while the question is open. If the worker read the file again after the
    // answer, the update would fail here.
    host.onBox = [&](const Record& box) {
        if (box.buttons == MbButtons::YesNo) system.RemoveFile(InKit(u"GM-3hx_Firm.bin"));
    };
    dlg->OnUpdateClicked();
    EXPECT_EQ(g_nUpdateStatus.load(), 0);
    EXPECT_TRUE(logger->Snapshot().CompleteUpdate());
    EXPECT_EQ(logger->Snapshot().ImageBytes(), Image(3 * 128));
    // The dialog lets go of the image once the attempt is over, so the next click has to read the
    // file afresh.
    EXPECT_EQ(dlg->heldImage, nullptr);
}

// The buttons are already off and the timer is set when the worker is refused, so this path must
// undo both. The user sees the cause in one box and the usual failure text with its code in a
// second one.
TEST_F(DialogTest, WorkerThatCannotStartIsReportedAndTheDialogIsUsableAgain) {
    AttachLogger("kp63");
    Open();
    host.workerStarts = false;
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    const std::string text = Failed(hx::update::kWorkerNotStarted);
    // Spelled out in full, so the code and the shape of the message are checked without the helper
    // that builds the other expectations.
    EXPECT_EQ(text, "アップデート失敗(code=-200)");
    EXPECT_EQ(
        Render(Since(mark)),
        (std::vector<std::string>{
            "pos 0", "box Information YesNo " + U8(Text(IDS_CONFIRM_ERASE)), "enable 1001 off",
            "enable 1 off", "settimer 1234 1000", "worker refused", "killtimer 1234",
            "enable 1001 on", "enable 1 on", "pos 100", "box Warning OK " + U8(Text(IDS_NO_THREAD)),
            "status " + text, "box Warning OK " + text}));
    EXPECT_EQ(g_nUpdateStatus.load(), hx::update::kWorkerNotStarted);
    EXPECT_EQ(dlg->GetState(), State::Idle);
    EXPECT_FALSE(host.TimerRunning());

    // And the next attempt runs normally.
    host.workerStarts = true;
    // Shows that the refused start left nothing behind: with a worker available, the same dialog
    // completes an update.
    dlg->OnUpdateClicked();
    EXPECT_EQ(g_nUpdateStatus.load(), 0);
    EXPECT_EQ(host.Boxes().back().text, Text(IDS_UPDATE_SUCCEEDED));
}

TEST_F(DialogTest, FailedRestartIsToldInTheStatusLineAndInTheBox) {
    // Gone right after acknowledging the last block: the restart cannot open it.
    auto logger = AttachLogger("kp63", 26, {{FaultKind::Unplug, FaultScope::Block, 2, 0}});
    Open();
    const size_t mark = host.Records().size();
    dlg->OnUpdateClicked();

    // The image is in, but the user must power the logger off and on: no plain success box.
    const std::vector<std::string> all = Render(Since(mark), false);
    // Guards the two reads from the end that follow; with fewer than two entries the index would
    // wrap round.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], Status(IDS_RESTART_NOT_SENT));
    EXPECT_EQ(all.back(), "box Warning OK " + U8(Text(IDS_RESTART_NOT_SENT)));
    // The transfer itself succeeded, so the stored status is 0. A failed restart shows only in the
    // status line, in the box and in the missing restart frame.
    EXPECT_EQ(g_nUpdateStatus.load(), 0);
    EXPECT_EQ(logger->Snapshot().restarts, 0);
    // The hint repeats the success first.
    EXPECT_EQ(Text(IDS_RESTART_NOT_SENT).rfind(Text(IDS_UPDATE_SUCCEEDED), 0), 0u);
}

// ---- Help and closing ----------------------------------------------------------------------

std::u16string HelpText() {
    // Joined with nothing between the parts, so every line break must come from the texts
    // themselves.
    return Text(IDS_RESET_HELP1) + Text(IDS_RESET_HELP2) + Text(IDS_RESET_HELP3) +
           Text(IDS_RESET_HELP4);
}

TEST_F(DialogTest, HelpLinkShowsTheFourPartsJoined) {
    Open();
    const size_t mark = host.Records().size();
    EXPECT_EQ(dlg->OnHelpLinkClicked(), 0);
    const std::vector<Record> after = Since(mark);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].call, Call::Box);
    EXPECT_EQ(after[0].text, HelpText());
    EXPECT_EQ(after[0].icon, MbIcon::Warning);
    EXPECT_EQ(after[0].buttons, MbButtons::Ok);
    // The first eight characters and the last one show that both ends of the joined text survived,
    // apart from the comparison with the string table.
    EXPECT_EQ(after[0].text.substr(0, 8), u"KP/KN-63");
    EXPECT_EQ(after[0].text.back(), u'\n');
}

TEST_F(DialogTest, HelpDuringAnUpdateComesBeforeTheResult) {
    auto logger = AttachLogger("kp63");
    Open();
    // Opens the help box from inside the wait loop. The transfer goes on behind it, and its result
    // has to wait until the help box is closed.
    host.onTick = [&](int tick) {
        if (tick == 1) {
            EXPECT_EQ(dlg->OnHelpLinkClicked(), 0);
        }
    };
    dlg->OnUpdateClicked();

    std::vector<std::u16string> boxes;
    for (const Record& r : host.Boxes()) boxes.push_back(r.text);
    EXPECT_EQ(boxes, (std::vector<std::u16string>{Text(IDS_CONFIRM_ERASE), HelpText(),
                                                  Text(IDS_UPDATE_SUCCEEDED)}));
    EXPECT_TRUE(logger->Snapshot().CompleteUpdate());
}

TEST_F(DialogTest, CloseRequestsDuringAnUpdateAreRefused) {
    auto logger = AttachLogger("kp63");
    Open();
    std::vector<bool> answers;
    std::u16string statusAfterRequest;
    host.onTick = [&](int tick) {
        if (tick != 1) return;
        // A braced list is evaluated from left to right, so the three requests are made in this
        // order. The status line is read after all of them.
        answers = {dlg->OnCloseRequest(), dlg->OnOK(), dlg->OnCancel()};
        statusAfterRequest = host.Status();
    };
    dlg->OnUpdateClicked();

    EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(statusAfterRequest, Text(IDS_CANNOT_CLOSE_NOW));
    EXPECT_TRUE(host.Of(Call::EndDialog).empty());
    EXPECT_TRUE(logger->Snapshot().CompleteUpdate());
    // The refusal's hint gives way to the result, so it does not stay on after the update.
    EXPECT_EQ(host.Status(), Text(IDS_UPDATE_SUCCEEDED));

    // Idle again: now the request ends the dialog.
    EXPECT_TRUE(dlg->OnCloseRequest());
    // A close request ends the dialog with 2, the same result as OnCancel.
    EXPECT_EQ(Render(host.Of(Call::EndDialog)), (std::vector<std::string>{"end 2"}));
    EXPECT_EQ(dlg->GetState(), State::Closed);
    EXPECT_FALSE(dlg->OnOK());  // ends once only
}

TEST_F(DialogTest, UpdateCommandDuringAnUpdateIsIgnored) {
    auto logger = AttachLogger("kp63");
    Open();
    size_t before = 0;
    size_t after = 0;
    // Calls the command again from inside the first call's wait loop. The number of records before
    // and after must be equal: not even the "pos 0" that starts an attempt may appear.
    host.onTick = [&](int tick) {
        if (tick != 1) return;
        before = host.Records().size();
        dlg->OnUpdateClicked();
        after = host.Records().size();
    };
    dlg->OnUpdateClicked();
    // Makes sure the first tick came at all; without it both counts would be 0 and the comparison
    // below would prove nothing.
    EXPECT_GT(before, 0u);
    EXPECT_EQ(after, before);
    const hxsim::Received got = logger->Snapshot();
    EXPECT_EQ(got.probes, 2);  // before the question and after it
    EXPECT_EQ(got.transfers, 1);
    EXPECT_TRUE(got.CompleteUpdate());
}

TEST_F(DialogTest, CloseWhileABoxHoldsTheDialogIsRefusedQuietly) {
    AttachLogger("kp63");
    Open();
    std::vector<bool> answers;
    host.onBox = [&](const Record& box) {
        // Asks to close while the question is open. The dialog must outlive that box, because the
        // click that opened it has yet to return.
        if (box.buttons == MbButtons::YesNo) answers.push_back(dlg->OnCloseRequest());
    };
    host.yesNoAnswers = {MbResult::No};
    dlg->OnUpdateClicked();
    EXPECT_EQ(answers, (std::vector<bool>{false}));
    // Unlike a refusal during the transfer, this one writes nothing to the status line: the guide
    // text is still there.
    EXPECT_EQ(host.Status(), Text(IDS_GUIDE));
    EXPECT_TRUE(host.Of(Call::EndDialog).empty());
}

TEST_F(DialogTest, CloseButtonAndEscEndTheIdleDialog) {
    struct Case {
        // A pointer to a member function lets the three ways of closing share one check. OnOK ends
        // with 1, the other two with 2.
        bool (CKPKN63UpdateDlg::*handler)();
        int result;
    };
    for (const Case& c : {Case{&CKPKN63UpdateDlg::OnOK, 1}, Case{&CKPKN63UpdateDlg::OnCancel, 2},
                          Case{&CKPKN63UpdateDlg::OnCloseRequest, 2}}) {
        // The last round's dialog is Closed and cannot end again, so each handler gets a new one.
        // The mark is taken afterwards, so only the new dialog's calls are counted.
        dlg.reset();
        const size_t mark = host.Records().size();
        Open();
        EXPECT_TRUE(((*dlg).*c.handler)());
        // Start-up makes records of its own after the mark, so the EndDialog calls are picked out
        // and exactly one is expected.
        const std::vector<Record> ends = [&] {
            std::vector<Record> out;
            for (const Record& r : Since(mark)) {
                if (r.call == Call::EndDialog) out.push_back(r);
            }
            return out;
        }();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].id, c.result);
    }
}

TEST_F(DialogTest, OtherTimersDoNotMoveTheBar) {
    Open();
    // Sets the counters by hand, with no update running, so a tick that moves the bar would show:
    // 3 of 4 gives 75.
    dlg->totalBlocks = 4;
    dlg->blocksDone = 3;
    const size_t mark = host.Records().size();
    dlg->OnTimer(1);
    // 1235 is the neighbour of the progress timer's id 1234, so an inexact comparison of ids would
    // be noticed.
    dlg->OnTimer(1235);
    EXPECT_TRUE(Since(mark).empty());
    dlg->OnTimer(CKPKN63UpdateDlg::kProgressTimerId);
    EXPECT_EQ(Render(Since(mark)), (std::vector<std::string>{"pos 75"}));
}

TEST_F(DialogTest, DestroyedDialogClearsTheGlobalPointer) {
    Open();
    EXPECT_EQ(g_pMainDlg, dlg.get());
    // Destroying the dialog must clear the global pointer, or code that reads it later would reach
    // a dead object.
    dlg.reset();
    EXPECT_EQ(g_pMainDlg, nullptr);
}

}  // namespace
}  // namespace hxtest
