// What the update dialog needs of a window framework. The dialog logic (ui/) holds all behaviour;
// a host (Win32, console, scripted test host) only carries these operations out. Texts and file
// tests are not here: the dialog reaches them, as the engine's worker does, through the engine's
// system layer (engine/system.h).
#pragma once

#include <cstdint>
#include <string>

class CKPKN63UpdateDlg;

namespace hx {

enum class MbButtons { Ok, YesNo };
enum class MbIcon { Warning, Information };
enum class MbResult { Ok = 1, Yes = 6, No = 7 };

class DialogHost {
  public:
    virtual ~DialogHost() = default;

    // The dialog's title bar.
    virtual void SetWindowTitle(const std::u16string& title) = 0;
    // Text of a control (IDC_STATUS, ...).
    virtual void SetControlText(int id, const std::u16string& text) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    // Big and small window icon from icon resource 128.
    virtual void SetIcons() = 0;
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // A modal message box owned by the dialog, captioned with the application's title; callable
    // from the worker thread. Returns the button pressed; a question nobody could see answers No.
    virtual MbResult MessageBox(const std::u16string& text, MbButtons buttons, MbIcon icon) = 0;

    // Periodic timer on the dialog's window; ticks arrive as OnTimer(id) on the UI thread.
    virtual bool SetTimer(unsigned id, unsigned periodMs) = 0;
    virtual void KillTimer(unsigned id) = 0;
    // Takes every waiting message of the UI thread's queue and dispatches it, with no dialog
    // keyboard handling (Enter, Esc and Tab do not act as dialog keys).
    virtual void PumpMessages() = 0;
    // Pauses the UI thread.
    virtual void Sleep(unsigned ms) = 0;

    // Starts the worker thread (normal priority, default stack, running at once); false when it
    // could not be started.
    virtual bool StartWorker(unsigned (*entry)(void*), void* param) = 0;

    // Ends the process with an exit code. Real hosts do not return; a test host records it and
    // returns, and the dialog then stops what it was doing.
    virtual void ExitProcess(int code) = 0;
    // Ends the modal dialog (Close button / Esc).
    virtual void EndDialog(int result) = 0;
    // From true to false: the span in which the system may not end the session (log-off,
    // shut-down) because the logger is being written to. A host that can refuse a session end
    // refuses it then, and gives the system text 1014 as the reason.
    virtual void BlockSessionEnd(bool block) { (void)block; }

    // Start-up (CKPKN63UpdateApp::InitInstance), in this order: the common controls (standard
    // Windows 95 class set and the link control), the framework's settings root (nothing is
    // stored under it), then the dialog from template 102 run modally: the host calls
    // dlg.OnInitDialog() once its controls exist, then the dialog's handlers, until EndDialog.
    // RunModal returns the EndDialog result, or -1 when the dialog could not be shown.
    virtual void InitCommonControls() {}
    virtual void SetRegistryKey(const std::u16string& company) { (void)company; }
    virtual intptr_t RunModal(CKPKN63UpdateDlg& dlg) = 0;

    // File name of the trace viewer whose presence beside the program switches tracing on.
    virtual std::u16string TraceViewerFileName() { return u"TraceScope.exe"; }
};

}  // namespace hx
