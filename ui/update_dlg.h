// The application object and the update dialog: start-up around the one modal dialog; the
// dialog's start-up checks, the Update command with its worker and wait loop, the progress
// timer, the result messages and the recovery help. All behaviour lives here; the window
// framework is reached only through hx::DialogHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ui/host.h"

namespace hx {

class LoggerLock;

// The application's title, the caption of every message box: the program's file name without
// its folder and extension.
std::u16string AppTitleFromPath(const std::u16string& modulePath);

// The few printf-style formats of the dialog, done on UTF-16 text without a printf of its own
// (table texts are data and never become a format string): the text with its first "%d"
// replaced by value in decimal and "%%" by "%", as swprintf would do with one int argument; any
// other "%" is kept as it is.
std::u16string FormatText(const std::u16string& format, int32_t value);

}  // namespace hx

class CKPKN63UpdateDlg : public UpdateDialogData {
  public:
    enum class State { Opening, Idle, Probing, Confirming, Updating, Finishing, Closed };

    static constexpr unsigned kProgressTimerId = 1234;
    static constexpr unsigned kProgressPeriodMs = 1000;
    static constexpr unsigned kWaitPauseMs = 10;

    // Sets g_pMainDlg to the new object.
    explicit CKPKN63UpdateDlg(hx::DialogHost& host);
    ~CKPKN63UpdateDlg() override;
    CKPKN63UpdateDlg(const CKPKN63UpdateDlg&) = delete;
    CKPKN63UpdateDlg& operator=(const CKPKN63UpdateDlg&) = delete;

    // Handlers; the host calls each of them on the UI thread.

    // The dialog's controls exist. Returns true (focus to the first control), or false when the
    // control file is faulty: message 1002 was shown and the host asked to end the process.
    bool OnInitDialog();
    // The Update button: one whole update, returning when its result has been shown.
    void OnUpdateClicked();
    // A tick of any of the dialog's timers.
    void OnTimer(unsigned id);
    // A click on the link: shows the recovery help. Returns the notification's result, 0.
    long OnHelpLinkClicked();
    // The Close button (IDOK) and Esc (IDCANCEL). They end the dialog only while it is idle;
    // true when it ended.
    bool OnOK();
    bool OnCancel();
    // Any other request to close the window (close box, session end, a signal on the console).
    // Idle: the dialog ends, true. Otherwise refused, false; while the transfer runs the status
    // line says that the program cannot end now (text 1014), and the transfer goes on.
    bool OnCloseRequest();
    // The worker's own message (UpdateDialogData), shown from the worker: from here on this
    // update writes no logger, so the wait loop ends the writing span while the box waits.
    void Warning(int textId) override;

    // Readable from any thread.
    State GetState() const { return state_.load(std::memory_order_acquire); }

    // Progress position: done / total first, in double, then * 100, truncated; 0 while total is 0.
    static int ProgressPosition(int32_t done, int32_t total);
    // Top-left corner of the icon painted centred in the client area of the minimised dialog.
    static void IconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight, int* x,
                           int* y);

  private:
    class WritingSpan;

    bool EndIfIdle(int result);
    // Runs the probe; unless it found exactly one target, releases the lock, shows message 1000
    // or 1001, goes back to Idle and returns false.
    bool ProbeForOne(hx::LoggerLock& lock);
    // What ProbeForOne does once the probe has counted found targets.
    bool FoundOne(int found, hx::LoggerLock& lock);
    // The result of a transfer; after a success the restart command, with the lock still held.
    void ShowResult(int32_t status, hx::LoggerLock& lock, WritingSpan& writing);
    void SetStatus(const std::u16string& text);
    // Something the update needs could not be had: the trace and a warning box name it.
    void WarnAndTrace(const std::u16string& text);
    // Reads the image into image_ before any logger is touched; false, with the warning shown,
    // when it cannot be read or held.
    bool HoldImage();
    void DropImage();

    hx::DialogHost& host_;
    std::atomic<State> state_{State::Opening};
    // Set by the worker (Warning), read by the wait loop.
    std::atomic<bool> writingOver_{false};
    std::vector<uint8_t> image_;
};

// The application object: start-up of the program around the one modal dialog.
class CKPKN63UpdateApp {
  public:
    explicit CKPKN63UpdateApp(hx::DialogHost& host) : host_(host) {}

    // Prepares the framework, gives it the settings root, constructs the dialog and runs it
    // modally. Returns false: the program ends once the dialog has closed, without a message
    // loop of its own.
    bool InitInstance();

    static constexpr const char16_t* kSettingsRoot = u"ORVANT CORPORATION";

  private:
    hx::DialogHost& host_;
};
