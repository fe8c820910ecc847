// Runs a console program in a real console (a console screen buffer of its own, not a pipe) and
// keeps what the console showed: every time the buffer has stood still for a moment, its lines
// up to the cursor go to OUTFILE as one snapshot, "=== COLS" and the lines, in UTF-8.
//
//   console_run.exe OUTFILE COLS LINES NARROW INPUT -- PROGRAM [ARGS...]
//
// The console gets COLS columns and LINES lines on screen. INPUT is the program's standard input
// (a pipe; "\n" in it stands for a line end), closed after it. NARROW > 0: once two snapshots
// have shown a logger's row being written, the console is narrowed to NARROW columns, mid-run.
// The exit status is the program's; 90 and up: this helper failed (the reason on standard error).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "console_run: %s (error %lu)\n", what, GetLastError());
    return 90;
}

std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The buffer's lines from the top to the cursor's line, trailing blanks removed. A wide
// character fills two cells in the buffer; ReadConsoleOutputCharacterW gives it once.
std::vector<std::wstring> Lines(HANDLE out, int* columns) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::vector<std::wstring> lines;
    if (!GetConsoleScreenBufferInfo(out, &info)) return lines;
    *columns = info.dwSize.X;
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring line(static_cast<size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, line.data(), static_cast<DWORD>(line.size()), {0, y},
                                    &got);
        line.resize(got);
        while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool HasRow(const std::vector<std::wstring>& lines) {
    for (const std::wstring& l : lines) {
        if (l.size() > 2 && l[0] == L'P' && iswdigit(l[1])) {
            const size_t blank = l.find(L' ');
            if (blank != std::wstring::npos && l.find(L"\u66F8\u8FBC\u4E2D", blank) == blank + 1)
                return true;  // "書込中": a logger being written
        }
    }
    return false;
}

bool Resize(HANDLE out, SHORT columns, SHORT lines) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return false;
    // The window must fit the buffer at every step: shrink the window first, then the buffer.
    SMALL_RECT small{0, 0, static_cast<SHORT>(std::min<SHORT>(columns, info.dwSize.X) - 1),
                     static_cast<SHORT>(lines - 1)};
    SetConsoleWindowInfo(out, TRUE, &small);
    if (!SetConsoleScreenBufferSize(out, {columns, 3000})) return false;
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(lines - 1)};
    return SetConsoleWindowInfo(out, TRUE, &window) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int dash = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--") == 0) {
            dash = i;
            break;
        }
    }
    if (dash != 6 || dash + 1 >= argc) {
        std::fprintf(stderr, "usage: console_run OUTFILE COLS LINES NARROW INPUT -- PROGRAM...\n");
        return 91;
    }
    const SHORT cols = static_cast<SHORT>(_wtoi(argv[2]));
    const SHORT rows = static_cast<SHORT>(_wtoi(argv[3]));
    const SHORT narrow = static_cast<SHORT>(_wtoi(argv[4]));
    std::string input = Utf8(argv[5]);
    for (size_t at; (at = input.find("\\n")) != std::string::npos;) input.replace(at, 2, "\r\n");

    FreeConsole();
    if (!AllocConsole()) return Fail("no console");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return Fail("no console output");
    if (!Resize(out, cols, rows)) return Fail("the console cannot be sized");

    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return Fail("no pipe");
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);

    std::wstring command;
    for (int i = dash + 1; i < argc; ++i) {
        if (!command.empty()) command += L' ';
        command += L'"' + std::wstring(argv[i]) + L'"';
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = readEnd;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi))
        return Fail("the program did not start");
    CloseHandle(readEnd);
    DWORD written = 0;
    WriteFile(writeEnd, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(writeEnd);

    std::FILE* file = _wfopen(argv[1], L"wb");
    if (file == nullptr) return Fail("OUTFILE cannot be written");
    std::vector<std::wstring> last;
    int lastColumns = 0;
    bool narrowed = narrow <= 0;
    bool rowSeen = false;
    for (;;) {
        const bool ended = WaitForSingleObject(pi.hProcess, 30) == WAIT_OBJECT_0;
        int columns = 0;
        const std::vector<std::wstring> now = Lines(out, &columns);
        // Only a buffer that stood still: one read between two writes of the program.
        if ((now == last && columns == lastColumns) || ended) {
            std::string text = "=== " + std::to_string(columns) + "\n";
            for (const std::wstring& l : now) text += Utf8(l) + "\n";
            std::fwrite(text.data(), 1, text.size(), file);
            if (!narrowed && HasRow(now)) {
                if (rowSeen) {
                    if (!Resize(out, narrow, rows)) return Fail("the console cannot be narrowed");
                    narrowed = true;
                }
                rowSeen = true;
            }
        }
        last = now;
        lastColumns = columns;
        if (ended) break;
    }
    std::fclose(file);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    return static_cast<int>(status);
}
