/*
 * Prints lines and a block of progress rows to the Windows console, and feeds typed lines to the
 * input queue. The rows stay below the other text: a line for standard output erases them, prints
 * itself and draws them again. A mutex keeps output from different threads from mixing.
 */
#include "console_win32.h"

#include <windows.h>

#include <thread>

#include "output.h"

namespace station {
namespace {

void Out(const std::string& text, bool toErrorStream) {
    tracescope::WriteText(toErrorStream ? tracescope::Stream::Err : tracescope::Stream::Out, text);
}

bool VirtualTerminal() {
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a pipe or a file, which are thus not treated as a terminal.
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Input lines longer than this are not commands.
constexpr size_t kMaxLine = 4096;

std::string Trim(const std::string& line) {
    const size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = line.find_last_not_of(" \t\r");
    return line.substr(a, b - a + 1);
}

}  // namespace

Win32Console::Win32Console() : terminal_(VirtualTerminal()) {}

// The caller holds mutex_. DrawRows leaves the cursor below the last row, so each step goes up one
// line and then clears it.
void Win32Console::EraseRows() {
    std::string text;
    for (size_t i = 0; i < drawn_; ++i) text += "\x1b[1A\x1b[2K";
    text += "\r";
    drawn_ = 0;
    Out(text, false);
}

void Win32Console::DrawRows() {
    std::string text;
    for (const std::string& row : rows_) text += row + "\n";
    drawn_ = rows_.size();
    Out(text, false);
}

void Win32Console::Line(const std::string& text, bool toErrorStream) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool redraw = terminal_ && !toErrorStream && drawn_ != 0;
    if (redraw) EraseRows();
    Out(text + "\n", toErrorStream);
    if (redraw) DrawRows();
}

void Win32Console::Rows(const std::vector<std::string>& rows) {
    if (!terminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Unchanged rows are not drawn again, which avoids flicker at every tick.
    if (rows == rows_ && drawn_ == rows.size()) return;
    EraseRows();
    rows_ = rows;
    DrawRows();
}

void Win32Console::Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    Out(line, false);
}

void StartInputReader(InputQueue& input) {
    // The thread is detached and keeps a reference, so the queue must live as long as the process
    // reads input.
    std::thread([&input] {
        const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        std::string line;
        bool tooLong = false;
        char buffer[512];
        for (;;) {
            DWORD n = 0;
            if (h == nullptr || h == INVALID_HANDLE_VALUE ||
                !ReadFile(h, buffer, sizeof buffer, &n, nullptr) || n == 0)
                break;
            for (DWORD i = 0; i < n; ++i) {
                const char c = buffer[i];
                if (c != '\n') {
                    if (line.size() < kMaxLine)
                        line += c;
                    else
                        tooLong = true;
                    continue;
                }
                if (!tooLong) input.Push({false, Trim(line)});
                line.clear();
                tooLong = false;
            }
        }
        // The last line may end without a newline and still counts.
        if (!line.empty() && !tooLong) input.Push({false, Trim(line)});
        input.Push({true, {}});
    }).detach();
}

}  // namespace station
