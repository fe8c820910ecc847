/*
 * Escapes text to suit the stream it goes to, sends it out with unbuffered POSIX writes, and hands
 * standard input to a queue from a detached thread that runs until the input ends.
 */
#include "station/posix/console_posix.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "ui/console/console_terminal.h"
#include "ui/console/console_text.h"

namespace station {

PosixConsole::PosixConsole() : RowConsole(hx::console::StdoutIsTerminal()) {}

void PosixConsole::Write(const std::string& text, bool toErrorStream) {
    const int fd = toErrorStream ? STDERR_FILENO : STDOUT_FILENO;
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = write(fd, rest.data(), rest.size());
        // A signal before any byte went out is no failure: the same rest is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

// On a terminal a line feed inside a text starts a new line; elsewhere every line is one event.
std::string PosixConsole::Shown(const std::string& text, bool toErrorStream) {
    const bool tty = toErrorStream ? isatty(STDERR_FILENO) == 1 : Terminal();
    return tty ? hx::console::EscapeForTerminal(text) : hx::console::EscapeLine(text);
}

bool StartInputReader(InputQueue& input) try {
    // The detached thread keeps a reference to input, so the queue must live as long as the thread
    // may run.
    std::thread([&input] {
        LineSplitter lines(input);
        char buffer[512];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            lines.Feed(buffer, static_cast<size_t>(n));
        }
        lines.End();
    }).detach();
    return true;
} catch (const std::system_error&) {
    // std::thread throws when the system gives no thread.
    return false;
}

}  // namespace station
