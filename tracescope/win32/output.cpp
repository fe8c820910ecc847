// The viewer's output on Windows. A console is written with WriteConsoleW: bytes written through
// the C runtime are read in the console's code page, and Japanese came out as mojibake. Anything
// else (a file, a pipe) gets UTF-8, with the CR LF line ends the C runtime wrote before.
#include "tracescope/output.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "tracescope/win32/wide.h"

namespace tracescope {
namespace {

bool ToConsole(HANDLE h, const std::string& text) {
    const std::wstring wide = WideOf(text);
    size_t done = 0;
    while (done < wide.size()) {
        const auto chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
        DWORD n = 0;
        if (!WriteConsoleW(h, wide.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

bool ToFile(HANDLE h, const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 65536));
        DWORD n = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool WriteText(Stream stream, const std::string& text) {
    const HANDLE h = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return ToConsole(h, text);
    return ToFile(h, text);
}

}  // namespace tracescope
