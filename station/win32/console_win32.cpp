/*
 * Shows the station's rows and text on standard output or error, and turns standard input into
 * lines for a queue. The constructor tests once whether standard output accepts VT sequences and
 * tells the row base class. Input runs on a detached thread, which picks a character or a byte
 * loop by the kind of handle; both loops feed one splitter, which is ended when they return.
 */
#include "station/win32/console_win32.h"

#include <windows.h>

#include <system_error>
#include <thread>

#include "tracescope/output.h"

namespace station {
namespace {

// GetConsoleMode fails on a pipe or a file, so those give false before any mode is changed.
bool VirtualTerminal() {
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// A console's bytes would be in its code page, not UTF-8: it is read as characters.
void ReadConsoleInput(HANDLE h, LineSplitter& lines) {
    ConsoleDecoder decoder;
    wchar_t buffer[256];
    for (;;) {
        DWORD n = 0;
        // The length counts characters, not bytes.
        if (!ReadConsoleW(h, buffer, sizeof buffer / sizeof buffer[0], &n, nullptr) || n == 0)
            return;
        std::string utf8;
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        const bool more = decoder.Decode(reinterpret_cast<const char16_t*>(buffer), n, &utf8);
        lines.Feed(utf8.data(), utf8.size());
        if (!more) return;
    }
}

void ReadBytes(HANDLE h, LineSplitter& lines) {
    char buffer[512];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr) || n == 0) return;
        lines.Feed(buffer, n);
    }
}

}  // namespace

Win32Console::Win32Console() : RowConsole(VirtualTerminal()) {}

void Win32Console::Write(const std::string& text, bool toErrorStream) {
    tracescope::WriteText(toErrorStream ? tracescope::Stream::Err : tracescope::Stream::Out, text);
}

// The queue is held by reference and the thread is never joined, so input must outlive the reader.
// False means that no thread could be started.
bool StartInputReader(InputQueue& input) try {
    std::thread([&input] {
        LineSplitter lines(input);
        const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            if (GetConsoleMode(h, &mode))
                ReadConsoleInput(h, lines);
            else
                ReadBytes(h, lines);
        }
        // Reached even without a usable input handle.
        lines.End();
    }).detach();
    return true;
} catch (const std::system_error&) {
    return false;
}

}  // namespace station
