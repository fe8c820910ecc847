#include "console_win32.h"

#include <windows.h>

#include <thread>

#include "output.h"

namespace station {
namespace {

bool VirtualTerminal() {
    const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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

void StartInputReader(InputQueue& input) {
    std::thread([&input] {
        LineSplitter lines(input);
        const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ReadBytes(h, lines);
        lines.End();
    }).detach();
}

}  // namespace station
