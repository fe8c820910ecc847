// KPKN63Update on Linux: the update dialog on a terminal. Output and input are described in
// README.md beside this file; end-to-end tests read that format, so keep it stable.
//
// Output, one event per line (UTF-8; a line feed inside a text is written as \n, a backslash
// as \\):
//   app: <program name>            the caption of every message box
//   title: <dialog title>
//   link: <link text>
//   range: <lower> <upper>
//   status: <status line>
//   enable: update|close on|off
//   progress: <position>
//   [box Information|Warning OK|YesNo] <text>
//   answer: OK|Yes|No
//   exit: <code>
// Input, one command per line: u Update, h the link, c / q / Esc / end of input Close; at a
// box "", o, ok for OK, y or "" Yes, n No; the end of input answers No / OK. On a terminal
// single keys act. Control characters of any text are escaped (README.md).
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/posix/standard_streams.h"
#include "platform/posix/terminal.h"
#include "res/hx_version.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "ui/console/console_host.h"
#include "ui/console/console_input.h"
#include "ui/console/console_output.h"
#include "ui/console/console_text.h"
#include "ui/update_dlg.h"

namespace {

// Ends the program, before it has touched any logger, with a message on standard error naming
// what it could not have.
[[noreturn]] void EndForWant(int textId) {
    hx::terminal::RestoreTerminal();
    const std::string text = "KPKN63Update: " + hx::Utf16ToUtf8(hx::TableString(textId)) + "\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
    std::_Exit(1);
}

// Every signal a terminal key can send, and the usual requests to end, are taken by one thread
// with sigwait and become requests to the dialog, so a transfer is never cut off half-way:
// SIGINT (Ctrl-C), SIGQUIT (Ctrl-\) and SIGTERM ask it to close, SIGHUP is a hang-up (nobody
// will answer any more), SIGTSTP (Ctrl-Z) asks it to suspend.
constexpr int kRequestSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};

bool StartSignalThread(hx::console::InputQueue& input, const sigset_t& set) try {
    std::thread([&input, set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == SIGHUP) {
                input.PostHangUp();
            } else if (sig == SIGTSTP) {
                input.PostSuspend();
            } else {
                input.PostClose();
            }
        }
    }).detach();
    return true;
} catch (const std::system_error&) {
    return false;
}

constexpr char kUsage[] =
    "Usage: KPKN63Update [-h | --help | --version]\n"
    "The KP/KN-63 firmware update dialog on a terminal. It updates the one logger attached with\n"
    "UpDateMng.txt and GM-3hx_Firm.bin from its own folder, and traces to TraceScope when that\n"
    "program lies beside it. Commands, one per line (on a terminal a key): u Update, h help,\n"
    "c or q Close; at a message box Enter for OK, y Yes, n No. End of input answers No and\n"
    "closes. Output: one event per line (title:, status:, progress:, [box ...] ..., exit:).\n";

// The dialog takes no options; these two only answer and leave.
int AnswerArguments(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("KPKN63Update " HX_VERSION_TEXT "\n", stdout);
        return 0;
    }
    std::fprintf(stderr, "KPKN63Update: takes no arguments but -h, --help or --version\n%s",
                 kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) return AnswerArguments(argc, argv);

    // First of all: a closed standard stream would otherwise take the next file opened.
    if (!hx::terminal::OpenMissingStandardStreams()) return 1;

    // Before any thread exists, so that every thread inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kRequestSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed output must not end the process in the middle of a transfer, nor a file size
    // limit on an output that is a file.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    const bool keys = hx::terminal::StdinIsTerminal() && hx::terminal::EnterKeyMode();
    hx::console::Output output(hx::terminal::StdoutIsTerminal(), STDOUT_FILENO);
    if (!output.Start()) EndForWant(IDS_NO_THREAD);
    hx::console::InputQueue input;

    hx::EngineSystem& base = hx::System();
    hx::console::ConsoleHost host(base, input, output, hx::AppTitleFromPath(base.ModuleFileName()));

    if (!StartSignalThread(input, set) || !input.Start(STDIN_FILENO, keys)) {
        EndForWant(IDS_NO_THREAD);
    }

    CKPKN63UpdateApp app(host);
    app.InitInstance();
    host.Finish(0);
}
