// The Win32 dialog host: carries out the dialog's requests on a resource-built dialog window and
// routes the window's messages to the dialog's handlers.
#pragma once

#include <windows.h>
// The host's method names, not the ANSI/wide switch macros.
#undef LoadString
#undef MessageBox

#include <atomic>
#include <string>

#include "ui/host.h"

class CKPKN63UpdateDlg;

namespace hx::win32 {

// The program's file name without its extension: the caption of every message box.
std::u16string AppTitle();

// A modal message box owned by owner (none: nullptr), captioned with AppTitle().
MbResult ShowMessageBox(HWND owner, const std::u16string& text, MbButtons buttons, MbIcon icon);

// What MessageBoxW's result means to the dialog. Only Yes on a Yes/No box is consent: a box that
// could not be shown (0 on Windows, -1 under wine) answers No.
MbResult BoxAnswer(int returned, MbButtons buttons);

class Win32DialogHost final : public DialogHost {
  public:
    void SetWindowTitle(const std::u16string& title) override;
    void SetControlText(int id, const std::u16string& text) override;
    void EnableControl(int id, bool enable) override;
    void SetIcons() override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    // Owned by the dialog window from its creation until it goes, from whichever thread.
    MbResult MessageBox(const std::u16string& text, MbButtons buttons, MbIcon icon) override;

    bool SetTimer(unsigned id, unsigned periodMs) override;
    void KillTimer(unsigned id) override;
    void PumpMessages() override;
    void Sleep(unsigned ms) override;

    bool StartWorker(unsigned (*entry)(void*), void* param) override;

    void ExitProcess(int code) override;
    void EndDialog(int result) override;
    void BlockSessionEnd(bool block) override;

    void InitCommonControls() override;
    intptr_t RunModal(CKPKN63UpdateDlg& dlg) override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp);
    void PaintIconic();

    CKPKN63UpdateDlg* dlg_ = nullptr;
    HWND hwnd_ = nullptr;
    // The owner of every box; the worker reads it too.
    std::atomic<HWND> boxOwner_{nullptr};
    HICON appIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    bool sessionEndBlocked_ = false;
};

}  // namespace hx::win32
