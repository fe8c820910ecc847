#include "ui/console/console_host.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
#define HX_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define HX_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#ifdef HX_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/posix/terminal.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "ui/console/console_text.h"
#include "ui/update_dlg.h"

namespace hx::console {
namespace {

std::string U8(const std::u16string& text) {
    return hx::Utf16ToUtf8(text);
}

}  // namespace

ConsoleHost::ConsoleHost(hx::EngineSystem& base, InputQueue& input, Output& output,
                         std::u16string appTitle)
    : base_(base), input_(input), output_(output), appTitle_(std::move(appTitle)) {}

void ConsoleHost::Finish(int code) {
    terminal::RestoreTerminal();
    output_.Last("exit", std::to_string(code));
    // A reader that takes nothing more (a pipe nobody reads) must not keep the program alive.
    output_.Drain(kOutputStall);
    // Trace records still queued for a slow viewer get about a second.
    base_.MailslotDrain(1000);
#ifdef HX_LEAK_CHECK_AT_EXIT
    // The fast exit below skips the sanitizer's own check at exit; run it here (it ends the
    // process with its failure code when something leaked).
    __lsan_do_leak_check();
#endif
    // No destructors: the input and output threads may still sit in read() and write() on
    // objects of main's frame.
    std::_Exit(code);
}

void ConsoleHost::SetWindowTitle(const std::u16string& title) {
    output_.Field("title", U8(title));
}

void ConsoleHost::SetControlText(int id, const std::u16string& text) {
    output_.Field(id == IDC_STATUS ? "status" : ControlName(id), U8(text));
}

void ConsoleHost::EnableControl(int id, bool enable) {
    output_.Field("enable", std::string(ControlName(id)) + (enable ? " on" : " off"));
}

void ConsoleHost::SetProgressRange(int lower, int upper) {
    output_.Field("range", std::to_string(lower) + " " + std::to_string(upper));
}

void ConsoleHost::SetProgressPos(int pos) {
    output_.Progress(pos);
}

hx::MbResult ConsoleHost::MessageBox(const std::u16string& text, hx::MbButtons buttons,
                                     hx::MbIcon icon) {
    input_.OpenBox();
    output_.Box(buttons, icon, U8(text));
    // The end of input, a hang-up, and at a question also a close request, answer as if nobody
    // were there: never Yes.
    const bool question = buttons == hx::MbButtons::YesNo;
    BoxAnswer answer = BoxAnswer::None;
    while (answer == BoxAnswer::None) {
        const std::optional<std::string> line = input_.WaitBoxLine(question);
        answer = line ? ParseBoxInput(*line, buttons) : UnattendedAnswer(buttons);
    }
    output_.Field("answer", AnswerName(answer));
    input_.CloseBox();
    switch (answer) {
        case BoxAnswer::Yes:
            return hx::MbResult::Yes;
        case BoxAnswer::No:
            return hx::MbResult::No;
        default:
            return hx::MbResult::Ok;
    }
}

bool ConsoleHost::SetTimer(unsigned id, unsigned periodMs) {
    const auto period = std::chrono::milliseconds(periodMs);
    timers_[id] = Timer{period, std::chrono::steady_clock::now() + period};
    return true;
}

void ConsoleHost::KillTimer(unsigned id) {
    timers_.erase(id);
}

void ConsoleHost::PumpMessages() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, timer] : timers_) {
        if (now < timer.due) continue;
        // Ticks that fell due meanwhile come as one, as a window timer's do.
        timer.due += timer.period;
        if (timer.due <= now) timer.due = now + timer.period;
        if (dlg_) dlg_->OnTimer(id);
    }
    // While the transfer runs the dialog takes no keys: only the link and close requests act.
    // Stopping the process would cut the transfer off as surely as ending it: refused alike.
    while (std::optional<InputEvent> e = input_.PollWhileBusy()) {
        if (!dlg_) continue;
        if (e->kind == InputEvent::Kind::Close ||
            (e->kind == InputEvent::Kind::Suspend &&
             dlg_->GetState() == CKPKN63UpdateDlg::State::Updating)) {
            dlg_->OnCloseRequest();
        } else if (e->kind == InputEvent::Kind::Line &&
                   ParseDialogInput(e->text) == DialogCommand::Help) {
            dlg_->OnHelpLinkClicked();
        }
    }
}

void ConsoleHost::Sleep(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool ConsoleHost::StartWorker(unsigned (*entry)(void*), void* param) {
    if (worker_.joinable()) worker_.join();
    try {
        worker_ = std::thread(entry, param);
    } catch (const std::system_error&) {
        return false;  // the thread could not be created: the dialog reports it
    }
    return true;
}

void ConsoleHost::ExitProcess(int code) {
    Finish(code);
}

void ConsoleHost::EndDialog(int result) {
    ended_ = true;
    result_ = result;
}

void ConsoleHost::DialogHint() {
    output_.Hint("keys: u Update, h help, c Close");
}

intptr_t ConsoleHost::RunModal(CKPKN63UpdateDlg& dlg) {
    dlg_ = &dlg;
    output_.Field("app", U8(appTitle_));
    if (!dlg.OnInitDialog()) return -1;
    output_.Field("link", U8(base_.LoadString(IDS_HELP_LINK)));
    bool hint = true;
    while (!ended_) {
        if (hint) DialogHint();
        const InputEvent e = input_.WaitForDialog();
        hint = e.kind != InputEvent::Kind::Line || ParseDialogInput(e.text) != DialogCommand::None;
        switch (e.kind) {
            case InputEvent::Kind::Close:
                dlg.OnCloseRequest();
                break;
            case InputEvent::Kind::Suspend:
                output_.Drain(kOutputStall);
                terminal::SuspendProcess();
                break;
            case InputEvent::Kind::End:
                dlg.OnCancel();
                break;
            case InputEvent::Kind::Line:
                switch (ParseDialogInput(e.text)) {
                    case DialogCommand::Update:
                        dlg.OnUpdateClicked();
                        break;
                    case DialogCommand::Help:
                        dlg.OnHelpLinkClicked();
                        break;
                    case DialogCommand::Close:
                        dlg.OnOK();
                        break;
                    case DialogCommand::Cancel:
                        dlg.OnCancel();
                        break;
                    case DialogCommand::None:
                        break;
                }
                break;
        }
    }
    if (worker_.joinable()) worker_.join();
    dlg_ = nullptr;
    return result_;
}

}  // namespace hx::console
