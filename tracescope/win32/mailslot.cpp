// The viewer's mailslot on Windows. Reads use a buffer far larger than a record, because wine
// truncates a message that does not fit and reports at most one waiting message.
#include "tracescope/mailslot.h"

#include <time.h>
#include <windows.h>

#include <atomic>

#include "platform/win32/text_out.h"

namespace tracescope {

struct Mailslot {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

std::atomic<bool> g_stopRequested{false};
constexpr DWORD kReadTimeoutMs = 200;  // how soon a stop request is noticed

BOOL WINAPI OnConsoleControl(DWORD type) {
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_stopRequested = true;
            return TRUE;
        default:
            return FALSE;
    }
}

std::string Utf8Of(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string ErrorText(const std::string& what, DWORD err) {
    return what + " (error " + std::to_string(static_cast<unsigned long>(err)) + ")";
}

}  // namespace

void PrepareProcess() {
    // Output goes to a console as wide characters (output.cpp): its code page stays as the
    // user set it.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

Mailslot* CreateOwnedMailslot(const std::string& name, std::string& where, std::string& error) {
    const std::wstring path = L"\\\\.\\mailslot\\" + hx::win32::WideOf(name);
    const HANDLE h = CreateMailslotW(path.c_str(), 0, kReadTimeoutMs, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        error = err == ERROR_ALREADY_EXISTS
                    ? "another viewer already owns " + Utf8Of(path)
                    : ErrorText("cannot create the mailslot " + Utf8Of(path), err);
        return nullptr;
    }
    auto* slot = new Mailslot;
    slot->handle = h;
    where = Utf8Of(path);
    return slot;
}

int ReceiveMessage(Mailslot* slot, std::vector<uint8_t>& buffer, size_t& length,
                   std::string& error) {
    for (;;) {
        if (g_stopRequested) return 0;
        DWORD got = 0;
        if (ReadFile(slot->handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                     nullptr)) {
            length = got;
            return 1;
        }
        const DWORD err = GetLastError();
        if (err == ERROR_SEM_TIMEOUT) continue;
        if (err == ERROR_INSUFFICIENT_BUFFER || err == ERROR_MORE_DATA) {
            length = buffer.size() + 1;  // longer than any record: reported and skipped
            return 1;
        }
        error = ErrorText("cannot read the mailslot", err);
        return -1;
    }
}

void RequestStop(Mailslot*) {
    g_stopRequested = true;
}

void CloseOwnedMailslot(Mailslot* slot) {
    if (slot == nullptr) return;
    CloseHandle(slot->handle);
    delete slot;
}

bool LocalCivilTime(int64_t seconds, CivilTime& out) {
    const auto t = static_cast<__time64_t>(seconds);
    struct tm tmv {};
    if (_localtime64_s(&tmv, &t) != 0) return false;
    out = CivilTimeOf(tmv);
    return true;
}

}  // namespace tracescope
