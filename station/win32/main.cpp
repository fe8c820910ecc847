// KPKN63Station.exe: the service station in a console window or a pipe (README.md).
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "res/string_table.h"
#include "station/host.h"
#include "station/win32/host.h"

namespace {

std::atomic<int> g_interrupts{0};

// Ctrl-C, Ctrl-Break and closing the console become a count the run looks at, so a transfer is
// never cut off half-way.
BOOL WINAPI OnConsoleEvent(DWORD) {
    ++g_interrupts;
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a(argv[i]);
        args.push_back(hx::Utf16ToUtf8(std::u16string(a.begin(), a.end())));
    }
    station::Win32Console console;
    station::InputQueue input;
    station::Win32Ports ports;
    const station::HostParts parts{
        &console, &input, &ports, &g_interrupts, station::ReadStandardInput, true};
    const int status = station::StationMain(args, parts);
    std::fflush(stdout);
    // The input reader may still wait on the console.
    ExitProcess(static_cast<UINT>(status));
}
