#include "ui/update_dlg.h"

#include "engine/failures.h"
#include "engine/logger_lock.h"
#include "engine/system.h"
#include "engine/text.h"
#include "engine/writing_hold.h"
#include "formats/update_kit.h"
#include "res/resource.h"

namespace {

constexpr int kIdCancel = 2;  // IDCANCEL: Esc

std::u16string Text(int id) {
    return hx::System().LoadString(id);
}

std::u16string Decimal(int32_t value) {
    // Widened first: the magnitude of INT32_MIN does not fit in 32 bits.
    int64_t v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
        v /= 10;
    } while (v != 0);
    if (negative) digits.insert(digits.begin(), u'-');
    return digits;
}

}  // namespace

// The span in which a logger is written: a session end is refused and the PC kept awake. Taken
// and ended on the UI thread, ended once whichever way the update goes.
class CKPKN63UpdateDlg::WritingSpan {
  public:
    explicit WritingSpan(hx::DialogHost& host) : host_(host) { host_.BlockSessionEnd(true); }
    ~WritingSpan() { End(); }
    WritingSpan(const WritingSpan&) = delete;
    WritingSpan& operator=(const WritingSpan&) = delete;

    void End() {
        if (!on_) return;
        on_ = false;
        host_.BlockSessionEnd(false);
        hold_.Release();
    }

  private:
    hx::DialogHost& host_;
    // Nor may the PC sleep then.
    hx::WritingHold hold_;
    bool on_ = true;
};

CKPKN63UpdateDlg::CKPKN63UpdateDlg(hx::DialogHost& host) : host_(host) {
    g_pMainDlg = this;
}

CKPKN63UpdateDlg::~CKPKN63UpdateDlg() {
    if (g_pMainDlg == this) g_pMainDlg = nullptr;
}

bool CKPKN63UpdateDlg::OnInitDialog() {
    host_.SetIcons();

    // The viewer's presence is looked at once: put there later, it has no effect on this run.
    const std::u16string viewer = ProgramFilePath(host_.TraceViewerFileName());
    if (!viewer.empty() && hx::System().FileExists(viewer)) {
        g_bTraceEnabled = 1;
    }

    if (const int read = ReadUpDateMng(); read < 0) {
        if (read == hx::control_file::kNotSigned) {
            host_.MessageBox(Text(IDS_KIT_NOT_SIGNED), hx::MbButtons::Ok, hx::MbIcon::Warning);
        } else {
            host_.MessageBox(Text(IDS_BAD_CONTROL_FILE), hx::MbButtons::Ok,
                             hx::MbIcon::Information);
        }
        state_.store(State::Closed, std::memory_order_release);
        host_.ExitProcess(0);
        return false;
    }

    host_.SetWindowTitle(Text(IDS_TITLE) + u"(" + versionText + u")");
    host_.SetProgressRange(0, 100);
    SetStatus(Text(IDS_GUIDE));
    state_.store(State::Idle, std::memory_order_release);
    return true;
}

void CKPKN63UpdateDlg::OnUpdateClicked() {
    // Only an idle dialog starts an update; a click can reach no other state through a real
    // framework, and a second run must never overlap the first.
    if (GetState() != State::Idle) return;

    host_.SetProgressPos(0);
    g_nUpdateStatus.store(hx::update::kRunning, std::memory_order_release);

    state_.store(State::Probing, std::memory_order_release);
    // From the probe to the restart command this copy alone talks to loggers: a second copy's
    // probe or transfer would cut into this one's.
    hx::LoggerLock lock;
    if (lock.NowhereToAttach()) {
        // No device root: no logger is attached, as the probe would have found.
        FoundOne(ProbeNowhere(), lock);
        return;
    }
    if (!lock.Held()) {
        if (lock.Busy()) {
            host_.MessageBox(lock.Message(), hx::MbButtons::Ok, hx::MbIcon::Information);
        } else {
            WarnAndTrace(lock.Message());
        }
        state_.store(State::Idle, std::memory_order_release);
        return;
    }
    if (const int missing = hx::System().MissingResource(); missing != 0) {
        lock.Release();
        WarnAndTrace(Text(IDS_CANNOT_START) + u"\n" + Text(missing));
        state_.store(State::Idle, std::memory_order_release);
        return;
    }
    // An image that cannot be read, or not held in memory, is told now: after the user has
    // agreed to erase the logger would be too late, and no logger has been touched yet.
    if (!HoldImage()) {
        lock.Release();
        state_.store(State::Idle, std::memory_order_release);
        return;
    }
    if (!ProbeForOne(lock)) return DropImage();

    state_.store(State::Confirming, std::memory_order_release);
    if (host_.MessageBox(Text(IDS_CONFIRM_ERASE), hx::MbButtons::YesNo, hx::MbIcon::Information) !=
        hx::MbResult::Yes) {
        DropImage();
        lock.Release();
        state_.store(State::Idle, std::memory_order_release);
        return;
    }

    // The answer may have taken any time, and loggers may have come or gone meanwhile: probe
    // again, and write only to the one target this probe finds, at the index it found.
    state_.store(State::Probing, std::memory_order_release);
    if (!ProbeForOne(lock)) return DropImage();

    // Owned here and left untouched until the worker has stored its result.
    std::u16string imagePath = ProgramFilePath(hx::kKitImageFile16);
    host_.EnableControl(IDC_UPDATE, false);
    host_.EnableControl(IDOK, false);
    state_.store(State::Updating, std::memory_order_release);
    host_.SetTimer(kProgressTimerId, kProgressPeriodMs);
    blocksDone.store(0, std::memory_order_release);
    // Until the restart command has gone out, ending the session could leave a half-written
    // logger; once the result is shown, nothing is lost by it.
    writingOver_.store(false, std::memory_order_release);
    WritingSpan writing(host_);

    if (host_.StartWorker(&FirmwareThreadProc, imagePath.data())) {
        SetStatus(Text(IDS_UPDATING));
        do {
            host_.PumpMessages();
            // The worker's own box waits with no logger open, maybe for a user who has gone.
            if (writingOver_.load(std::memory_order_acquire)) writing.End();
            host_.Sleep(kWaitPauseMs);
        } while (g_nUpdateStatus.load(std::memory_order_acquire) == hx::update::kRunning);
    } else {
        // Nothing will ever store a result: report it like a failed transfer instead of waiting
        // for ever with both buttons disabled.
        g_nUpdateStatus.store(hx::update::kWorkerNotStarted, std::memory_order_release);
    }

    // The worker has stored its result: it no longer reads the bytes.
    DropImage();
    state_.store(State::Finishing, std::memory_order_release);
    host_.KillTimer(kProgressTimerId);
    host_.EnableControl(IDC_UPDATE, true);
    host_.EnableControl(IDOK, true);
    host_.SetProgressPos(100);
    ShowResult(g_nUpdateStatus.load(std::memory_order_acquire), lock, writing);
    state_.store(State::Idle, std::memory_order_release);
}

bool CKPKN63UpdateDlg::ProbeForOne(hx::LoggerLock& lock) {
    return FoundOne(ProbeLoggers(), lock);
}

bool CKPKN63UpdateDlg::FoundOne(int found, hx::LoggerLock& lock) {
    if (found == 1) return true;
    lock.Release();
    host_.MessageBox(Text(found >= 2 ? IDS_MULTI_CONNECTED : IDS_NOT_CONNECTED), hx::MbButtons::Ok,
                     hx::MbIcon::Information);
    state_.store(State::Idle, std::memory_order_release);
    return false;
}

void CKPKN63UpdateDlg::Warning(int textId) {
    writingOver_.store(true, std::memory_order_release);
    host_.MessageBox(Text(textId), hx::MbButtons::Ok, hx::MbIcon::Warning);
}

void CKPKN63UpdateDlg::WarnAndTrace(const std::u16string& text) {
    TraceText(text.data(), static_cast<int32_t>(text.size()));
    host_.MessageBox(text, hx::MbButtons::Ok, hx::MbIcon::Warning);
}

void CKPKN63UpdateDlg::ShowResult(int32_t status, hx::LoggerLock& lock, WritingSpan& writing) {
    if (status < 0) {
        lock.Release();
        writing.End();
        const hx::FailureEntry& noWorker = hx::FailureInfo(hx::Failure::kWorkerNotStarted);
        if (status == noWorker.code) WarnAndTrace(Text(noWorker.textId));
        const std::u16string text = hx::FormatText(Text(IDS_UPDATE_FAILED), status);
        SetStatus(text);
        host_.MessageBox(text, hx::MbButtons::Ok, hx::MbIcon::Warning);
        return;
    }
    // The image is in; a restart that did not go out still leaves a good update, but the user
    // has to power the logger off and on, and the box says so as well as the status line.
    const bool restarted = SendCpuReset() >= 0;
    lock.Release();
    writing.End();
    const hx::Failure end = restarted ? hx::Failure::kNone : hx::Failure::kRestartNotSent;
    const std::u16string text = Text(hx::FailureInfo(end).textId);
    SetStatus(text);
    host_.MessageBox(text, hx::MbButtons::Ok,
                     restarted ? hx::MbIcon::Information : hx::MbIcon::Warning);
}

void CKPKN63UpdateDlg::OnTimer(unsigned id) {
    if (id != kProgressTimerId) return;
    host_.SetProgressPos(ProgressPosition(blocksDone.load(std::memory_order_acquire),
                                          totalBlocks.load(std::memory_order_acquire)));
}

long CKPKN63UpdateDlg::OnHelpLinkClicked() {
    const std::u16string text = Text(IDS_RESET_HELP1) + Text(IDS_RESET_HELP2) +
                                Text(IDS_RESET_HELP3) + Text(IDS_RESET_HELP4);
    host_.MessageBox(text, hx::MbButtons::Ok, hx::MbIcon::Warning);
    return 0;
}

bool CKPKN63UpdateDlg::OnOK() {
    return EndIfIdle(IDOK);
}

bool CKPKN63UpdateDlg::OnCancel() {
    return EndIfIdle(kIdCancel);
}

bool CKPKN63UpdateDlg::OnCloseRequest() {
    if (EndIfIdle(kIdCancel)) return true;
    // Ending now would cut the transfer off and could leave the logger without firmware.
    if (GetState() == State::Updating) SetStatus(Text(IDS_CANNOT_CLOSE_NOW));
    return false;
}

bool CKPKN63UpdateDlg::EndIfIdle(int result) {
    State expected = State::Idle;
    if (!state_.compare_exchange_strong(expected, State::Closed, std::memory_order_acq_rel)) {
        return false;
    }
    host_.EndDialog(result);
    return true;
}

bool CKPKN63UpdateDlg::HoldImage() {
    const std::u16string path = ProgramFilePath(hx::kKitImageFile16);
    if (path.empty() || hx::System().ReadFileWhole(path, hx::kMaxImageBytes, image_) != 0 ||
        image_.empty()) {
        DropImage();
        WarnAndTrace(Text(IDS_FIRMWARE_UNREADABLE));
        return false;
    }
    heldImage = &image_;
    return true;
}

void CKPKN63UpdateDlg::DropImage() {
    heldImage = nullptr;
    std::vector<uint8_t>().swap(image_);
}

void CKPKN63UpdateDlg::SetStatus(const std::u16string& text) {
    host_.SetControlText(IDC_STATUS, text);
}

int CKPKN63UpdateDlg::ProgressPosition(int32_t done, int32_t total) {
    if (total == 0) return 0;
    const double position = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    // Truncated toward zero; kept inside the bar's range so the conversion is always defined.
    if (!(position > 0.0)) return 0;
    if (position >= 100.0) return 100;
    return static_cast<int>(position);
}

void CKPKN63UpdateDlg::IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight,
                                  int* x, int* y) {
    *x = (clientWidth - iconWidth + 1) / 2;
    *y = (clientHeight - iconHeight + 1) / 2;
}

std::u16string hx::FormatText(const std::u16string& format, int32_t value) {
    std::u16string out;
    out.reserve(format.size() + 11);
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const char16_t next = format[i + 1];
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (next == u'd' && !used) {
                out += Decimal(value);
                used = true;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool CKPKN63UpdateApp::InitInstance() {
    host_.InitCommonControls();
    host_.SetRegistryKey(kSettingsRoot);
    CKPKN63UpdateDlg dlg(host_);
    // The dialog's result is not looked at: whichever way it ended, the program ends.
    host_.RunModal(dlg);
    return false;
}

std::u16string hx::AppTitleFromPath(const std::u16string& modulePath) {
    const size_t slash = modulePath.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? modulePath : modulePath.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}
