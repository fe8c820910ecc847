// The update dialog drawn on a terminal (or into a pipe): a DialogHost that prints what the
// dialog shows and takes the user's commands from standard input.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "engine/system.h"
#include "ui/console/console_input.h"
#include "ui/console/console_output.h"
#include "ui/host.h"

namespace hx::console {

class ConsoleHost final : public hx::DialogHost {
  public:
    // base: the platform's system layer, for the link's text.
    ConsoleHost(hx::EngineSystem& base, InputQueue& input, Output& output, std::u16string appTitle);

    // Ends the process: the terminal restored, "exit: <code>" written, everything flushed.
    [[noreturn]] void Finish(int code);

    void SetWindowTitle(const std::u16string& title) override;
    void SetControlText(int id, const std::u16string& text) override;
    void EnableControl(int id, bool enable) override;
    void SetIcons() override {}
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    // On the terminal, answered from the input. Thread-safe: the worker's messages come here too.
    hx::MbResult MessageBox(const std::u16string& text, hx::MbButtons buttons,
                            hx::MbIcon icon) override;
    bool SetTimer(unsigned id, unsigned periodMs) override;
    void KillTimer(unsigned id) override;
    void PumpMessages() override;
    void Sleep(unsigned ms) override;
    bool StartWorker(unsigned (*entry)(void*), void* param) override;
    [[noreturn]] void ExitProcess(int code) override;
    void EndDialog(int result) override;
    intptr_t RunModal(CKPKN63UpdateDlg& dlg) override;
    std::u16string TraceViewerFileName() override { return u"TraceScope"; }

  private:
    struct Timer {
        std::chrono::milliseconds period;
        std::chrono::steady_clock::time_point due;
    };

    void DialogHint();

    // How long the program waits for a reader of its output that takes nothing more.
    static constexpr std::chrono::milliseconds kOutputStall{1000};

    hx::EngineSystem& base_;
    InputQueue& input_;
    Output& output_;
    const std::u16string appTitle_;
    CKPKN63UpdateDlg* dlg_ = nullptr;
    bool ended_ = false;
    intptr_t result_ = -1;
    std::map<unsigned, Timer> timers_;  // UI thread only
    std::thread worker_;
};

}  // namespace hx::console
