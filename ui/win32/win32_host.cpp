#include "ui/win32/win32_host.h"

#include <commctrl.h>
#include <process.h>
#include <shlwapi.h>

#include <new>

#include "engine/system.h"
#include "res/resource.h"
#include "ui/update_dlg.h"

namespace hx::win32 {

namespace {

const wchar_t* W(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

// The framework's Help command; no help content belongs to this program.
constexpr WORD kHelpCommand = 57670;

// What the worker thread starts with: the dialog's entry and its one argument.
struct WorkerStart {
    unsigned (*entry)(void*);
    void* param;
};

unsigned __stdcall WorkerTrampoline(void* arg) {
    WorkerStart start = *static_cast<WorkerStart*>(arg);
    delete static_cast<WorkerStart*>(arg);
    return start.entry(start.param);
}

}  // namespace

std::u16string AppTitle() {
    return AppTitleFromPath(System().ModuleFileName());
}

MbResult ShowMessageBox(HWND owner, const std::u16string& text, MbButtons buttons, MbIcon icon) {
    UINT type = buttons == MbButtons::YesNo ? (MB_YESNO | MB_DEFBUTTON1) : MB_OK;
    type |= icon == MbIcon::Information ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
    const std::u16string caption = AppTitle();
    return BoxAnswer(MessageBoxW(owner, W(text), W(caption), type), buttons);
}

MbResult BoxAnswer(int returned, MbButtons buttons) {
    if (buttons == MbButtons::YesNo) {
        // A confirmation that could not be shown must not count as consent.
        return returned == IDYES ? MbResult::Yes : MbResult::No;
    }
    return MbResult::Ok;
}

void Win32DialogHost::SetWindowTitle(const std::u16string& title) {
    SetWindowTextW(hwnd_, W(title));
}

void Win32DialogHost::SetControlText(int id, const std::u16string& text) {
    SetDlgItemTextW(hwnd_, id, W(text));
}

void Win32DialogHost::EnableControl(int id, bool enable) {
    EnableWindow(GetDlgItem(hwnd_, id), enable ? TRUE : FALSE);
}

void Win32DialogHost::SetIcons() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    if (!appIcon_) appIcon_ = LoadIconW(inst, MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (!smallIcon_) {
        smallIcon_ = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(IDR_MAINFRAME),
                                                   IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    }
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(smallIcon_ ? smallIcon_ : appIcon_));
}

void Win32DialogHost::SetProgressRange(int lower, int upper) {
    SendDlgItemMessageW(hwnd_, IDC_PROGRESS, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void Win32DialogHost::SetProgressPos(int pos) {
    SendDlgItemMessageW(hwnd_, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

MbResult Win32DialogHost::MessageBox(const std::u16string& text, MbButtons buttons, MbIcon icon) {
    return ShowMessageBox(boxOwner_.load(), text, buttons, icon);
}

bool Win32DialogHost::SetTimer(unsigned id, unsigned periodMs) {
    return ::SetTimer(hwnd_, id, periodMs, nullptr) != 0;
}

void Win32DialogHost::KillTimer(unsigned id) {
    ::KillTimer(hwnd_, id);
}

void Win32DialogHost::PumpMessages() {
    // Straight to the windows: no IsDialogMessage, so Enter, Esc and Tab are no dialog keys here.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not ours to consume: leave it for the modal loop once the update is over.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32DialogHost::Sleep(unsigned ms) {
    ::Sleep(ms);
}

bool Win32DialogHost::StartWorker(unsigned (*entry)(void*), void* param) {
    auto* start = new (std::nothrow) WorkerStart{entry, param};
    if (!start) return false;
    uintptr_t thread = _beginthreadex(nullptr, 0, &WorkerTrampoline, start, 0, nullptr);
    if (thread == 0) {
        delete start;
        return false;
    }
    // The dialog waits on the status word, not on the thread.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

void Win32DialogHost::ExitProcess(int code) {
    ::ExitProcess(static_cast<UINT>(code));
}

void Win32DialogHost::EndDialog(int result) {
    ::EndDialog(hwnd_, result);
}

void Win32DialogHost::BlockSessionEnd(bool block) {
    sessionEndBlocked_ = block;
    // The reason the system shows the user while it waits for us to agree to end.
    if (block) {
        const std::u16string reason = System().LoadString(IDS_CANNOT_CLOSE_NOW);
        ShutdownBlockReasonCreate(hwnd_, W(reason));
    } else {
        ShutdownBlockReasonDestroy(hwnd_);
    }
}

void Win32DialogHost::InitCommonControls() {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES | ICC_LINK_CLASS;
    InitCommonControlsEx(&icc);
    // The framework's base initialisation that follows registers the program for a restart by
    // the restart manager (restart only: no recovery callback).
    RegisterApplicationRestart(nullptr, 0);
}

intptr_t Win32DialogHost::RunModal(CKPKN63UpdateDlg& dlg) {
    dlg_ = &dlg;
    INT_PTR r =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_KPKN63UPDATE_DIALOG),
                        nullptr, &DialogProc, reinterpret_cast<LPARAM>(this));
    if (r == -1) {
        // Without its window the program can do nothing; say why instead of vanishing.
        const DWORD error = GetLastError();
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        const std::u16string caption = AppTitle();
        const std::u16string fallback =
            text ? std::u16string() : System().LoadString(IDS_WINDOW_NOT_CREATED);
        MessageBoxW(nullptr, text ? text : W(fallback), W(caption), MB_OK | MB_ICONERROR);
        if (text) LocalFree(text);
    }
    dlg_ = nullptr;
    return r;
}

INT_PTR CALLBACK Win32DialogHost::DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Win32DialogHost* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<Win32DialogHost*>(lp);
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
        self->hwnd_ = hwnd;
        self->boxOwner_.store(hwnd);
    } else {
        self = reinterpret_cast<Win32DialogHost*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self || !self->dlg_) return FALSE;
    return self->OnMessage(msg, wp, lp);
}

INT_PTR Win32DialogHost::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            // False only when the program is ending (faulty control file); focus stays default.
            dlg_->OnInitDialog();
            return TRUE;

        case WM_COMMAND: {
            const WORD id = LOWORD(wp);
            const WORD code = HIWORD(wp);
            if (id == IDC_UPDATE && code == BN_CLICKED) {
                dlg_->OnUpdateClicked();
            } else if (id == IDOK) {
                dlg_->OnOK();
            } else if (id == IDCANCEL) {
                dlg_->OnCancel();
            } else if (id == kHelpCommand) {
                // Standard help handling with no help file: nothing to show.
            }
            return TRUE;
        }

        case WM_TIMER:
            dlg_->OnTimer(static_cast<unsigned>(wp));
            return TRUE;

        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
            // NM_RETURN is the same click made from the keyboard on the focused link.
            if (hdr->idFrom == IDC_HELPLINK && (hdr->code == NM_CLICK || hdr->code == NM_RETURN)) {
                const long result = dlg_->OnHelpLinkClicked();
                SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
                return TRUE;
            }
            return FALSE;
        }

        case WM_CLOSE:
            // Ends an idle dialog; during an update it is refused and the user is told why.
            dlg_->OnCloseRequest();
            return TRUE;

        case WM_QUERYENDSESSION: {
            // Only the transfer and the restart command after it must not be cut off; while
            // its result waits for OK, nothing is lost when the session ends.
            const BOOL allow = sessionEndBlocked_ ? FALSE : TRUE;
            if (!allow) dlg_->OnCloseRequest();
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, allow);
            return TRUE;
        }

        case WM_HELP:
            return TRUE;

        case WM_PAINT:
            if (IsIconic(hwnd_)) {
                PaintIconic();
                return TRUE;
            }
            return FALSE;

        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(appIcon_);

        case WM_DESTROY:
            boxOwner_.store(nullptr);
            return FALSE;

        default:
            return FALSE;
    }
}

void Win32DialogHost::PaintIconic() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT rc;
    GetClientRect(hwnd_, &rc);
    int x = 0, y = 0;
    CKPKN63UpdateDlg::IconOrigin(rc.right - rc.left, rc.bottom - rc.top,
                                 GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), &x, &y);
    DrawIcon(dc, x, y, appIcon_);
    EndPaint(hwnd_, &ps);
}

}  // namespace hx::win32
