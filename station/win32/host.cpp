#include "station/win32/host.h"

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <vector>

#include "link/common/driver_mode.h"
#include "platform/win32/text_out.h"

namespace station {
namespace {

HANDLE StdoutHandle() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

// Standard output is a console screen buffer (not a pipe or a file).
bool ConsoleOut() {
    const HANDLE h = StdoutHandle();
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// A console's bytes would be in its code page, not UTF-8: it is read as characters.
void ReadConsoleInput(HANDLE h, LineSplitter& lines) {
    ConsoleDecoder decoder;
    wchar_t buffer[256];
    for (;;) {
        DWORD n = 0;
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

// The console's size is read at every redraw: a program reading characters from the console
// sees no resize event.
Win32Console::Win32Console() : RowConsole(ConsoleOut(), true) {}

void Win32Console::Write(const std::string& text, bool toErrorStream) {
    hx::win32::WriteStdText(toErrorStream ? hx::win32::StdStream::Err : hx::win32::StdStream::Out,
                            text);
}

// The visible window of the screen buffer, and never wider than the buffer: a line wraps at
// the buffer's width.
bool Win32Console::ReadSize(TerminalSize* size) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StdoutHandle(), &info)) return false;
    const int window = info.srWindow.Right - info.srWindow.Left + 1;
    size->columns = window > 0 && window < info.dwSize.X ? window : info.dwSize.X;
    size->lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    return size->columns > 0 && size->lines > 0;
}

// The rows are the count lines above the cursor: each is blanked, and the cursor goes to the
// first of them.
void Win32Console::EraseRows(size_t count) {
    const HANDLE h = StdoutHandle();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(h, &info)) return;
    const SHORT top =
        static_cast<SHORT>(std::max<int>(0, info.dwCursorPosition.Y - static_cast<int>(count)));
    const COORD from{0, top};
    const DWORD cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y - top + 1);
    DWORD done = 0;
    FillConsoleOutputCharacterW(h, L' ', cells, from, &done);
    FillConsoleOutputAttribute(h, info.wAttributes, cells, from, &done);
    SetConsoleCursorPosition(h, from);
}

// With the console's wrapping off: a row too long for a buffer made narrower meanwhile is cut
// at its edge, never carried over to the next line.
void Win32Console::DrawRowText(const std::string& text) {
    const HANDLE h = StdoutHandle();
    DWORD mode = 0;
    const bool got = GetConsoleMode(h, &mode) != 0;
    if (got) SetConsoleMode(h, mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
    Write(text, false);
    if (got) SetConsoleMode(h, mode);
}

void ReadStandardInput(LineSplitter& lines) {
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    if (GetConsoleMode(h, &mode))
        ReadConsoleInput(h, lines);
    else
        ReadBytes(h, lines);
}

std::vector<std::string> Win32Ports::List(int flavour) {
    std::vector<std::string> paths;
    static_assert(sizeof(hxlink::Guid) == sizeof(GUID));
    const auto* guid = reinterpret_cast<const GUID*>(
        &hxlink::InterfaceGuid(hxlink::DriverModeFromNumber(flavour)));
    const HDEVINFO set =
        SetupDiGetClassDevsA(guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    for (DWORD member = 0;; ++member) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, guid, member, &data)) break;
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) break;
        std::vector<unsigned char> buffer(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
            break;
        paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

}  // namespace station
