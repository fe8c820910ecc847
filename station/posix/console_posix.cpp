/*
 * Prints event lines to standard output or error, keeps a block of rows drawn beneath them on a
 * terminal, and turns standard input into queue entries. rows_ holds the text of the block and
 * drawn_ how many of its rows are on the screen. EraseRows sets drawn_ to 0 and DrawRows sets it
 * again, both under the mutex their callers hold.
 */
#include "console_posix.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <thread>

#include "console_terminal.h"
#include "console_text.h"

namespace station {
namespace {

void WriteAll(int fd, std::string_view text) {
    // write may take only part of the text, so the loop sends what is left.
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed output loses the text, never the run
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Input lines longer than this are not commands.
constexpr size_t kMaxLine = 4096;

}  // namespace

PosixConsole::PosixConsole() : terminal_(hxconsole::StdoutIsTerminal()) {}

void PosixConsole::EraseRows() {
    std::string text;
    // Each pass goes up one line and clears it, so the cursor must stand just below the last row.
    // With drawn_ at 0 only the carriage return goes out.
    for (size_t i = 0; i < drawn_; ++i) text += "\x1b[1A\x1b[2K";
    text += "\r";
    drawn_ = 0;
    WriteAll(STDOUT_FILENO, text);
}

void PosixConsole::DrawRows() {
    std::string text;
    for (const std::string& row : rows_) text += hxconsole::EscapeForTerminal(row) + "\n";
    drawn_ = rows_.size();
    WriteAll(STDOUT_FILENO, text);
}

void PosixConsole::Line(const std::string& text, bool toErrorStream) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool redraw = terminal_ && !toErrorStream && drawn_ != 0;
    if (redraw) EraseRows();
    const int fd = toErrorStream ? STDERR_FILENO : STDOUT_FILENO;
    const bool tty = toErrorStream ? isatty(STDERR_FILENO) == 1 : terminal_;
    // On a terminal a line feed inside a text starts a new line; elsewhere every line is one event.
    const std::string shown =
        (tty ? hxconsole::EscapeForTerminal(text) : hxconsole::EscapeLine(text)) + "\n";
    WriteAll(fd, shown);
    if (redraw) DrawRows();
}

void PosixConsole::Rows(const std::vector<std::string>& rows) {
    if (!terminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The same rows already on the screen need no redraw, which spares flicker.
    if (rows == rows_ && drawn_ == rows.size()) return;
    EraseRows();
    rows_ = rows;
    DrawRows();
}

void PosixConsole::Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteAll(STDOUT_FILENO, line);
}

// The thread is detached and holds the queue by reference, so the queue must outlive it.
void StartInputReader(InputQueue& input) {
    std::thread([&input] {
        std::string line;
        bool tooLong = false;
        char buffer[512];
        for (;;) {
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (c != '\n') {
                    // A line of 4096 bytes is kept; one more byte marks it too long, and the whole
                    // line is dropped rather than cut.
                    if (line.size() < kMaxLine)
                        line += c;
                    else
                        tooLong = true;
                    continue;
                }
                if (!tooLong) input.Push({false, hxconsole::TrimLine(line)});
                line.clear();
                tooLong = false;
            }
        }
        // Input may end without a line feed; its last line still counts, and the end mark follows
        // it.
        if (!line.empty() && !tooLong) input.Push({false, hxconsole::TrimLine(line)});
        input.Push({true, {}});
    }).detach();
}

}  // namespace station
