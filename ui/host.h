// What the update dialog needs of a window framework. The dialog logic (ui/) holds all behaviour;
// a host (Win32, console, scripted test host) only carries these operations out.
#pragma once

#include <cstdint>
#include <string>

#include "engine/system.h"

namespace hx {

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

    // A text of the string table.
    virtual std::u16string LoadString(int id) = 0;
    // Modal message box owned by the dialog, captioned with the application's title.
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

    // PathFileExistsW.
    virtual bool FileExists(const std::u16string& path) = 0;
    // Ends the process with an exit code. Real hosts do not return; a test host records it and
    // returns, and the dialog then stops what it was doing.
    virtual void ExitProcess(int code) = 0;
    // Ends the modal dialog (Close button / Esc).
    virtual void EndDialog(int result) = 0;
};

}  // namespace hx
