// hxauto: drives a dialog program from the Windows side for the GUI tests (see README.md).
// Clicks are posted, never sent, so a modal box in the driven program cannot block the driver.
// clang-format off
#include <windows.h>  // before the other Windows headers
#include <commctrl.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <string>
#include <vector>

namespace {

struct Options {
    // In milliseconds, for waits on windows, boxes and texts; no-box and sleep bring their own
    // time.
    DWORD timeoutMs = 10000;
};

HWND g_window = nullptr;  // the current window (set by `window`)
// press sets it back to null once the box has closed.
HWND g_box = nullptr;     // the current message box (set by `wait-box`)

// The first call only measures the size in bytes, the second converts. Empty text returns early
// because WideCharToMultiByte fails on a length of zero.
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// Line feeds inside texts are printed as \n so that every report stays on one line.
std::string Shown(const std::wstring& w) {
    std::string out;
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are 0x80 or above,
    // so none is mistaken for a line break.
    for (char c : Utf8(w)) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Flushed at once, so a reader on a pipe has the report of a step before the next one runs, and an
// abrupt end loses nothing already printed.
void Print(const std::string& line) {
    std::string s = line + "\n";
    fwrite(s.data(), 1, s.size(), stdout);
    fflush(stdout);
}

// "\uXXXX" stands for one UTF-16 code unit and "\n" for a line feed.
std::wstring Unescape(const wchar_t* arg) {
    std::wstring out;
    for (const wchar_t* p = arg; *p; ++p) {
        if (p[0] == L'\\' && p[1] == L'n') {
            out += L'\n';
            ++p;
        } else if (p[0] == L'\\' && p[1] == L'u' && wcslen(p) >= 6) {
            wchar_t hex[5] = {p[2], p[3], p[4], p[5], 0};
            wchar_t* end = nullptr;
            unsigned long v = wcstoul(hex, &end, 16);
            if (end == hex + 4) {
                out += static_cast<wchar_t>(v);
                p += 5;
            } else {
                out += *p;
            }
        } else {
            out += *p;
        }
    }
    return out;
}

// The zeroed buffer makes the result empty when the window is already gone.
std::wstring ClassOf(HWND h) {
    wchar_t buf[256] = {};
    GetClassNameW(h, buf, 256);
    return buf;
}

// Text of a window of another process: WM_GETTEXT (marshalled by the system), bounded so that a
// busy program cannot hang the driver; the stored caption when it does not answer.
std::wstring TextOf(HWND h) {
    DWORD_PTR len = 0;
    if (SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 3000, &len)) {
        // One more than the length, for the terminator. Text that grows between the two messages
        // is cut to this size, and got counts the characters really copied, without the
        // terminator.
        std::vector<wchar_t> buf(len + 1, L'\0');
        DWORD_PTR got = 0;
        if (SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                                SMTO_ABORTIFHUNG, 3000, &got)) {
            return std::wstring(buf.data(), got);
        }
    }
    // For a window of another process GetWindowTextW sends no message, so this way out cannot
    // block; it holds at most 4095 characters.
    wchar_t buf[4096] = {};
    GetWindowTextW(h, buf, 4096);
    return buf;
}

// Text that is not a number gives 0, which expect-style and key-to take as the window itself.
int ParseId(const wchar_t* s) {
    return _wtoi(s);
}

// Null both without a current window and without such a child; the command step passes that null
// on as the control handle.
HWND Control(int id) {
    if (!g_window) return nullptr;
    return GetDlgItem(g_window, id);
}

// Polls pred every 20 ms until it gives a non-null handle, and returns null on timeout. pred runs
// at least once, even with a timeout of 0. The unsigned subtraction stays right when GetTickCount
// wraps. Callers that wait for something to vanish or change return a known handle as their sign
// of success.
template <typename Pred>
HWND WaitFor(DWORD timeoutMs, Pred pred) {
    DWORD start = GetTickCount();
    for (;;) {
        if (HWND h = pred()) return h;
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(20);
    }
}

// Carries the wanted title into the EnumWindows callback and the match back out.
struct FindTitle {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK FindTitleProc(HWND h, LPARAM lp) {
    auto* f = reinterpret_cast<FindTitle*>(lp);
    // Tested before the text, because reading a text sends messages to the window's program and
    // may take seconds if that is busy.
    if (!IsWindowVisible(h)) return TRUE;
    if (TextOf(h) == f->title) {
        f->found = h;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

struct FindBox {
    // The driven window may itself be a dialog with an owner and must not pass for its own message
    // box.
    HWND exclude = nullptr;
    HWND found = nullptr;
};

// A message box: a visible top-level dialog-class window with an owner.
BOOL CALLBACK FindBoxProc(HWND h, LPARAM lp) {
    auto* f = reinterpret_cast<FindBox*>(lp);
    if (h == f->exclude || !IsWindowVisible(h)) return TRUE;
    // The class Windows gives to dialog boxes, message boxes among them.
    if (ClassOf(h) != L"#32770") return TRUE;
    if (!GetWindow(h, GW_OWNER)) return TRUE;
    f->found = h;
    return FALSE;
}

// Searches the top-level windows of all processes, not just the one that owns g_window, and takes
// the first that fits. Null when there is none, which lets WaitFor use it directly as its
// condition.
HWND FindMessageBox() {
    FindBox f;
    f.exclude = g_window;
    EnumWindows(FindBoxProc, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

struct BoxParts {
    std::wstring text;
    // Stays null for a box without an icon, which IdentifyIcon reports as "none".
    HWND icon = nullptr;
    std::vector<std::string> buttons;
};

BOOL CALLBACK BoxPartsProc(HWND h, LPARAM lp) {
    auto* parts = reinterpret_cast<BoxParts*>(lp);
    std::wstring cls = ClassOf(h);
    LONG style = GetWindowLongW(h, GWL_STYLE);
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        // The kind of a static control is a number in the low style bits, not a flag, so it is
        // masked out before the comparison.
        if ((style & SS_TYPEMASK) == SS_ICON) {
            parts->icon = h;
        } else {
            std::wstring t = TextOf(h);
            // The longest text wins, whatever the order in which the static controls are
            // enumerated.
            if (t.size() > parts->text.size()) parts->text = t;
        }
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        // Buttons are known by ID and not by label, so the report is the same in every Windows
        // language. Buttons with other IDs, such as Retry, are left out.
        switch (GetDlgCtrlID(h)) {
            case IDOK:
                parts->buttons.push_back("ok");
                break;
            case IDCANCEL:
                parts->buttons.push_back("cancel");
                break;
            case IDYES:
                parts->buttons.push_back("yes");
                break;
            case IDNO:
                parts->buttons.push_back("no");
                break;
            default:
                break;
        }
    }
    return TRUE;
}

// The buttons come in the order in which the child windows are enumerated.
BoxParts ReadBox(HWND box) {
    BoxParts parts;
    EnumChildWindows(box, BoxPartsProc, reinterpret_cast<LPARAM>(&parts));
    return parts;
}

// Which stock icon the box shows: its icon control is read back from the screen and compared
// with each stock icon drawn on the dialog background.
std::string IdentifyIcon(HWND iconCtl) {
    // Kept apart from "unknown", which makes WaitBox try again; "none" is final.
    if (!iconCtl) return "none";
    RECT r;
    GetWindowRect(iconCtl, &r);
    const int w = GetSystemMetrics(SM_CXICON), h = GetSystemMetrics(SM_CYICON);
    // A control smaller than a stock icon would bring pixels from outside it into the comparison.
    if (r.right - r.left < w || r.bottom - r.top < h) return "unknown";

    HDC screen = GetDC(nullptr);
    HDC shot = CreateCompatibleDC(screen);
    HDC ref = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // A negative height stores the rows top down, so the first pixel in memory is the top left
    // one. At 32 bits a pixel no row is padded, and pixel i starts at byte i * 4.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* shotBits = nullptr;
    void* refBits = nullptr;
    HBITMAP shotBmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &shotBits, nullptr, 0);
    HBITMAP refBmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &refBits, nullptr, 0);
    HGDIOBJ oldShot = SelectObject(shot, shotBmp);
    HGDIOBJ oldRef = SelectObject(ref, refBmp);
    // Copies what is visible on the screen, including a window that lies over the box; WaitBox
    // therefore calls UncoverBox first.
    BitBlt(shot, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch; they have to be carried out before the bitmap's
    // memory is read directly.
    GdiFlush();
    const auto* s = static_cast<const unsigned char*>(shotBits);

    struct Candidate {
        const char* name;
        LPCWSTR id;
    };
    const Candidate candidates[] = {{"warning", IDI_WARNING},
                                    {"information", IDI_INFORMATION},
                                    {"question", IDI_QUESTION},
                                    {"error", IDI_ERROR}};
    std::string best = "unknown";
    // For a 32 by 32 icon this is 1024 / 20 = 51, and as the test below is a strict less-than, 50
    // differing pixels still match and 51 do not.
    long bestDiff = static_cast<long>(w) * h / 20;  // at most 5 % of the pixels may differ
    for (const Candidate& c : candidates) {
        // The background is the pixel in the control's corner, which the icon leaves free.
        const unsigned char* corner = s;
        // The bytes lie in memory as blue, green, red, hence the reversed indices.
        HBRUSH bg = CreateSolidBrush(RGB(corner[2], corner[1], corner[0]));
        RECT all{0, 0, w, h};
        FillRect(ref, &all, bg);
        DeleteObject(bg);
        // LoadIconW returns a shared icon for the stock IDs, which must not be destroyed.
        DrawIconEx(ref, 0, 0, LoadIconW(nullptr, c.id), w, h, 0, nullptr, DI_NORMAL);
        GdiFlush();
        const auto* q = static_cast<const unsigned char*>(refBits);
        long diff = 0;
        for (int i = 0; i < w * h; ++i) {
            for (int k = 0; k < 3; ++k) {
                // A pixel counts once, at its first channel that is off by more than 48: 200
                // against 150 counts, 200 against 160 does not. The fourth byte is not compared.
                if (std::abs(int(s[i * 4 + k]) - int(q[i * 4 + k])) > 48) {
                    ++diff;
                    break;
                }
            }
        }
        if (diff < bestDiff) {
            // Each better match lowers the limit, so the closest candidate wins and not the first
            // acceptable one.
            bestDiff = diff;
            best = c.name;
        }
    }
    // The old bitmaps go back in first, because a bitmap still selected into a device context
    // cannot be deleted.
    SelectObject(shot, oldShot);
    SelectObject(ref, oldRef);
    DeleteObject(shotBmp);
    DeleteObject(refBmp);
    DeleteDC(shot);
    DeleteDC(ref);
    ReleaseDC(nullptr, screen);
    return best;
}

// {"yes", "no"} gives "yes,no"; an empty list gives "-", so the field in the report is never
// blank.
std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
    return out.empty() ? "-" : out;
}

// Set by Fail, cleared by wmain before each step and printed by it when the step returns -1.
std::string g_failure;         // why the last step failed
std::string g_step = "start";  // the step running, named when the driver itself ends abnormally

void PrintError(const std::string& line) {
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
}

// A crash of the driver says so and where, instead of ending the test without a word.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    // A long step name is cut to fit; snprintf still terminates the line.
    char line[160];
    snprintf(line, sizeof line, "hxauto: %s crashed: exception 0x%08lx at %p\n", g_step.c_str(),
             static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
             info->ExceptionRecord->ExceptionAddress);
    PrintError(line);
    // Lets the process end without the system's crash dialog, which would wait for a user.
    return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void OnTerminate() {
    PrintError("hxauto: " + g_step + " ended: unhandled C++ exception\n");
    // Leaves without running static destructors or exit handlers. 3 differs from 1 for a failed
    // step and 2 for a bad command line.
    std::_Exit(3);
}

// Records why a step failed; the step then returns -1.
int Fail(const std::string& reason) {
    g_failure = reason;
    return -1;
}

// Guards the steps that use g_window. The comma drops the -1 from Fail, which is called only to
// record the reason, and returns false.
bool NeedWindow() {
    if (!g_window) return Fail("no current window (use `window TITLE` first)"), false;
    if (!IsWindow(g_window)) return Fail("the current window is gone"), false;
    return true;
}

// On null the reason is already recorded, so callers just return -1.
HWND NeedControl(int id) {
    if (!NeedWindow()) return nullptr;
    HWND c = Control(id);
    if (!c) Fail("no control " + std::to_string(id));
    return c;
}

// Posts a key press and release to the target's queue, where its message loop picks them up like
// typed keys. In lParam the low word is the repeat count 1 and the scan code starts at bit 16; on
// release bits 30 and 31 say that the key was down and is now going up.
void PostKey(HWND target, UINT vk) {
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, vk, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(target, WM_KEYUP, vk, 1 | (static_cast<LPARAM>(scan) << 16) | (3u << 30));
}

// The focus belongs to the thread of the other program, where GetFocus cannot see it, so that
// thread is asked. Without a focused control the window itself gets the key.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    DWORD tid = GetWindowThreadProcessId(window, nullptr);
    if (GetGUIThreadInfo(tid, &info) && info.hwndFocus) return info.hwndFocus;
    return window;
}

// Wine without a window manager may stack a dialog that it activates late (after a box of
// another thread closed) over the box the dialog owns; the icon is read from the screen, so the
// box is brought back on top, without activating it, and the report says so.
void UncoverBox(HWND box, HWND iconCtl) {
    if (!iconCtl) return;
    RECT r;
    GetWindowRect(iconCtl, &r);
    POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // GA_ROOT climbs from the control under the point to its top-level window by parents, not
    // owners. The icon's own control therefore leads to the box, and a dialog that covers the box
    // is told apart from it.
    HWND top = GetAncestor(WindowFromPoint(mid), GA_ROOT);
    if (!top || top == box) return;
    Print("note: the box was covered by " + Shown(TextOf(top)) + "; raised to read its icon");
    SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Makes the box found the current one for expect-box-caption and press, then prints its report. An
// icon still unknown after 5 seconds is reported as such and is no failure.
bool WaitBox(const Options& opt, const char* step) {
    g_box = WaitFor(opt.timeoutMs, FindMessageBox);
    if (!g_box) return Fail(std::string(step) + ": no message box appeared"), false;
    // Let the box finish painting before its icon is read back.
    std::string icon;
    BoxParts parts;
    DWORD start = GetTickCount();
    do {
        Sleep(100);
        parts = ReadBox(g_box);
        // Raising the box makes it repaint, so the icon read right after this may still be
        // unknown; the loop then reads it again after another pause.
        UncoverBox(g_box, parts.icon);
        icon = IdentifyIcon(parts.icon);
    } while ((icon == "unknown") && GetTickCount() - start < 5000);
    HWND owner = GetWindow(g_box, GW_OWNER);
    Print("box caption=" + Shown(TextOf(g_box)) + " owner=" + Shown(owner ? TextOf(owner) : L"") +
          " buttons=" + Join(parts.buttons) + " icon=" + icon + " text=" + Shown(parts.text));
    return true;
}

// Number of arguments each step takes; -1 for an unknown step.
int Arity(const std::wstring& step) {
    struct Entry {
        const wchar_t* name;
        int args;
    };
    // Each name needs its branch in RunStep, which otherwise returns -2, and a branch without an
    // entry is never reached because wmain refuses the step first. A step with n arguments returns
    // i + n + 1 there, so both places change together.
    static const Entry table[] = {
        {L"--timeout", 1},      {L"window", 1},
        {L"title", 0},          {L"expect-title", 1},
        {L"text", 1},           {L"expect-text", 2},
        {L"expect-enabled", 2}, {L"expect-class", 2},
        {L"expect-style", 3},   {L"expect-exstyle", 1},
        {L"rect", 1},           {L"expect-centred", 0},
        {L"click", 1},          {L"command", 1},
        {L"link", 1},           {L"key", 1},
        {L"key-to", 2},         {L"close", 0},
        {L"minimize", 0},       {L"restore", 0},
        {L"query-end", 0},      {L"wait-box", 0},
        {L"expect-box", 1},     {L"expect-box-caption", 1},
        {L"press", 1},          {L"no-box", 1},
        {L"progress", 1},       {L"wait-text", 2},
        {L"wait-gone", 0},      {L"sleep", 1},
    };
    for (const Entry& e : table) {
        if (step == e.name) return e.args;
    }
    return -1;
}

// Runs one step; returns the index of the next argument, or -1 when the step failed.
int RunStep(Options& opt, int argc, wchar_t** argv, int i) {
    const std::wstring step = argv[i];
    // The k-th argument of this step, with its escapes resolved. Valid only after the check below,
    // which keeps k inside argv.
    auto arg = [&](int k) { return Unescape(argv[i + k]); };
    // i + Arity is the index of the last argument. With argc 4, expect-text at index 2 would need
    // index 4 and is refused.
    if (i + Arity(step) >= argc) return Fail("missing argument");

    if (step == L"--timeout") {
        // Being a step like the others, it holds for the steps after it and can be given again to
        // change the limit midway.
        opt.timeoutMs = static_cast<DWORD>(_wtoi(arg(1).c_str()));
        return i + 2;
    }
    if (step == L"window") {
        FindTitle f;
        f.title = arg(1);
        g_window = WaitFor(opt.timeoutMs, [&] {
            f.found = nullptr;
            EnumWindows(FindTitleProc, reinterpret_cast<LPARAM>(&f));
            return f.found;
        });
        // The whole title has to match, case included, and the window has to be visible.
        if (!g_window) return Fail("no window titled " + Shown(f.title));
        DWORD pid = 0;
        GetWindowThreadProcessId(g_window, &pid);
        char buf[64];
        snprintf(buf, sizeof buf, "%p", static_cast<void*>(g_window));
        Print(std::string("window ") + buf + " class=" + Shown(ClassOf(g_window)) +
              " pid=" + std::to_string(pid));
        return i + 2;
    }
    if (step == L"title") {
        if (!NeedWindow()) return -1;
        Print("title " + Shown(TextOf(g_window)));
        return i + 1;
    }
    if (step == L"expect-title") {
        if (!NeedWindow()) return -1;
        std::wstring want = arg(1), got = TextOf(g_window);
        if (got != want) return Fail("title is " + Shown(got) + ", expected " + Shown(want));
        return i + 2;
    }
    if (step == L"text") {
        int id = ParseId(arg(1).c_str());
        HWND c = NeedControl(id);
        if (!c) return -1;
        Print("text " + std::to_string(id) + " " + Shown(TextOf(c)));
        return i + 2;
    }
    if (step == L"expect-text") {
        int id = ParseId(arg(1).c_str());
        HWND c = NeedControl(id);
        if (!c) return -1;
        std::wstring want = arg(2), got = TextOf(c);
        if (got != want) {
            return Fail("text of " + std::to_string(id) + " is " + Shown(got) + ", expected " +
                        Shown(want));
        }
        return i + 3;
    }
    if (step == L"wait-text") {
        int id = ParseId(arg(1).c_str());
        // Looked up once, so the control must already exist; only its text is waited for.
        HWND c = NeedControl(id);
        if (!c) return -1;
        std::wstring want = arg(2);
        if (!WaitFor(opt.timeoutMs, [&] { return TextOf(c) == want ? c : nullptr; })) {
            return Fail("text of " + std::to_string(id) + " stayed " + Shown(TextOf(c)) +
                        ", expected " + Shown(want));
        }
        return i + 3;
    }
    if (step == L"expect-enabled") {
        int id = ParseId(arg(1).c_str());
        // Anything but "0" means enabled.
        bool want = arg(2) != L"0";
        HWND c = NeedControl(id);
        if (!c) return -1;
        bool got = IsWindowEnabled(c) != FALSE;
        if (got != want) {
            return Fail("control " + std::to_string(id) + (got ? " is" : " is not") + " enabled");
        }
        return i + 3;
    }
    if (step == L"expect-class") {
        int id = ParseId(arg(1).c_str());
        HWND c = NeedControl(id);
        if (!c) return -1;
        std::wstring want = arg(2), got = ClassOf(c);
        // Windows treats class names without regard to case, so the comparison does too.
        if (_wcsicmp(got.c_str(), want.c_str()) != 0) {
            return Fail("class of " + std::to_string(id) + " is " + Shown(got));
        }
        return i + 3;
    }
    if (step == L"expect-style") {
        // expect-style ID SET CLEAR: ID 0 is the current window itself; masks in hex.
        int id = ParseId(arg(1).c_str());
        HWND h = id == 0 ? (NeedWindow() ? g_window : nullptr) : NeedControl(id);
        if (!h) return -1;
        unsigned long set = wcstoul(arg(2).c_str(), nullptr, 16);
        unsigned long clear = wcstoul(arg(3).c_str(), nullptr, 16);
        unsigned long style = static_cast<unsigned long>(GetWindowLongW(h, GWL_STYLE));
        unsigned long ex = static_cast<unsigned long>(GetWindowLongW(h, GWL_EXSTYLE));
        char buf[96];
        snprintf(buf, sizeof buf, "style %d 0x%08lx ex=0x%08lx", id, style, ex);
        // Printed before the check, so the actual styles are in the report even when the step
        // fails.
        Print(buf);
        // All bits of set must be there and none of clear. With set 3 and clear 8, styles 3 and 7
        // pass; 1 lacks a bit and b has a forbidden one.
        if ((style & set) != set || (style & clear) != 0)
            return Fail(std::string("unexpected ") + buf);
        return i + 4;
    }
    if (step == L"expect-exstyle") {
        if (!NeedWindow()) return -1;
        unsigned long set = wcstoul(arg(1).c_str(), nullptr, 16);
        unsigned long ex = static_cast<unsigned long>(GetWindowLongW(g_window, GWL_EXSTYLE));
        if ((ex & set) != set) return Fail("extended style lacks the expected bits");
        return i + 2;
    }
    if (step == L"rect") {
        int id = ParseId(arg(1).c_str());
        HWND c = NeedControl(id);
        if (!c) return -1;
        RECT r;
        GetWindowRect(c, &r);
        // Treats the rectangle as two points and turns screen coordinates into those of the
        // window's client area, so the report does not change when the window moves.
        MapWindowPoints(nullptr, g_window, reinterpret_cast<POINT*>(&r), 2);
        Print("rect " + std::to_string(id) + " " + std::to_string(r.left) + " " +
              std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " +
              std::to_string(r.bottom - r.top));
        return i + 2;
    }
    if (step == L"expect-centred") {
        // Centred as dialog boxes are: in the work area of the window's monitor, to a pixel.
        if (!NeedWindow()) return -1;
        RECT r;
        GetWindowRect(g_window, &r);
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        if (!GetMonitorInfoW(MonitorFromWindow(g_window, MONITOR_DEFAULTTONEAREST), &mi)) {
            return Fail("no monitor information");
        }
        const RECT& w = mi.rcWork;
        // Adding the work area's origin matters when a taskbar or a second monitor shifts it. In a
        // work area from 0 to 1920 a window 400 wide belongs at (1920 - 400) / 2 = 760.
        const long wantX = w.left + (w.right - w.left - (r.right - r.left)) / 2;
        const long wantY = w.top + (w.bottom - w.top - (r.bottom - r.top)) / 2;
        char buf[160];
        snprintf(buf, sizeof buf, "centred window=%ld,%ld,%ld,%ld work=%ld,%ld,%ld,%ld", r.left,
                 r.top, r.right, r.bottom, w.left, w.top, w.right, w.bottom);
        Print(buf);
        // One pixel either way is allowed, as halving an odd remainder can round to either side.
        if (std::labs(r.left - wantX) > 1 || std::labs(r.top - wantY) > 1) {
            return Fail("the window is at " + std::to_string(r.left) + "," + std::to_string(r.top) +
                        ", centred it would be at " + std::to_string(wantX) + "," +
                        std::to_string(wantY));
        }
        return i + 1;
    }
    if (step == L"progress") {
        int id = ParseId(arg(1).c_str());
        HWND c = NeedControl(id);
        if (!c) return -1;
        DWORD_PTR pos = 0;
        // Sent and not posted, because the position is the reply; the time limit keeps a busy
        // program from holding the driver.
        if (!SendMessageTimeoutW(c, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 3000, &pos)) {
            return Fail("no answer to PBM_GETPOS");
        }
        Print("progress " + std::to_string(id) + " " + std::to_string(static_cast<int>(pos)));
        return i + 2;
    }
    if (step == L"click") {
        int id = ParseId(arg(1).c_str());
        HWND c = NeedControl(id);
        if (!c) return -1;
        // A disabled button cannot be clicked by a user; say so instead of pretending.
        if (!IsWindowEnabled(c)) return Fail("control " + std::to_string(id) + " is disabled");
        // Success only means that the click is queued. A later step has to wait for its effect,
        // with wait-text or wait-box for example.
        PostMessageW(c, BM_CLICK, 0, 0);
        return i + 2;
    }
    if (step == L"command") {
        int id = ParseId(arg(1).c_str());
        if (!NeedWindow()) return -1;
        // Goes straight to the window as the notification a button would send. Unlike click it
        // checks neither that the control exists nor that it is enabled.
        PostMessageW(g_window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Control(id)));
        return i + 2;
    }
    if (step == L"link") {
        // A mouse click on the first link of the control, as the user makes it.
        int id = ParseId(arg(1).c_str());
        HWND c = NeedControl(id);
        if (!c) return -1;
        RECT r;
        GetClientRect(c, &r);
        // Client coordinates: 6 pixels from the left edge and half way down, so a control 20 high
        // is hit at y = 10. The link has to begin at the left edge for this to meet it.
        LPARAM at = MAKELPARAM(6, (r.bottom - r.top) / 2);
        PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(c, WM_LBUTTONUP, 0, at);
        return i + 2;
    }
    if (step == L"key" || step == L"key-to") {
        // key NAME goes where the user's key would go, the focused control; key-to ID NAME goes
        // to that control (0: the window itself), wherever the focus has moved meanwhile.
        const bool to = step == L"key-to";
        HWND target = nullptr;
        if (to) {
            const int id = ParseId(arg(1).c_str());
            target = id == 0 ? (NeedWindow() ? g_window : nullptr) : NeedControl(id);
            if (!target) return -1;
        } else {
            if (!NeedWindow()) return -1;
            target = FocusOf(g_window);
        }
        std::wstring name = arg(to ? 2 : 1);
        UINT vk = name == L"esc"     ? VK_ESCAPE
                  : name == L"enter" ? VK_RETURN
                  : name == L"tab"   ? VK_TAB
                  : name == L"space" ? VK_SPACE
                                     : 0;
        // 0 is no virtual-key code, so it can mark a name outside the list.
        if (!vk) return Fail("unknown key " + Shown(name));
        PostKey(target, vk);
        return i + (to ? 3 : 2);
    }
    if (step == L"minimize" || step == L"restore") {
        if (!NeedWindow()) return -1;
        PostMessageW(g_window, WM_SYSCOMMAND, step == L"minimize" ? SC_MINIMIZE : SC_RESTORE, 0);
        return i + 1;
    }
    if (step == L"close") {
        if (!NeedWindow()) return -1;
        // The program may answer with a question or refuse, so success here does not mean that the
        // window has closed; wait-gone checks that.
        PostMessageW(g_window, WM_CLOSE, 0, 0);
        return i + 1;
    }
    if (step == L"query-end") {
        if (!NeedWindow()) return -1;
        DWORD_PTR result = 0;
        // Only asks whether the session may end. No WM_ENDSESSION follows, so the program is not
        // told that it really does.
        if (!SendMessageTimeoutW(g_window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                 &result)) {
            return Fail("no answer to WM_QUERYENDSESSION");
        }
        Print("query-end " + std::to_string(result ? 1 : 0));
        return i + 1;
    }
    if (step == L"wait-box") {
        if (!WaitBox(opt, "wait-box")) return -1;
        return i + 1;
    }
    if (step == L"expect-box") {
        std::wstring want = arg(1);
        // Prints the full report of the box first, so a wrong text can be seen together with its
        // caption, buttons and icon.
        if (!WaitBox(opt, "expect-box")) return -1;
        std::wstring got = ReadBox(g_box).text;
        if (got != want) return Fail("box text is " + Shown(got) + ", expected " + Shown(want));
        return i + 2;
    }
    if (step == L"expect-box-caption") {
        // Needs an earlier wait-box or expect-box; it does not look for a box itself.
        if (!g_box) return Fail("no current box");
        std::wstring want = arg(1), got = TextOf(g_box);
        if (got != want) return Fail("box caption is " + Shown(got) + ", expected " + Shown(want));
        return i + 2;
    }
    if (step == L"press") {
        if (!g_box || !IsWindow(g_box)) return Fail("no current box");
        std::wstring name = arg(1);
        int id = name == L"ok"       ? IDOK
                 : name == L"yes"    ? IDYES
                 : name == L"no"     ? IDNO
                 : name == L"cancel" ? IDCANCEL
                                     : 0;
        // A name outside the list and a button the box lacks both end in null and the same
        // failure.
        HWND b = id ? GetDlgItem(g_box, id) : nullptr;
        if (!b) return Fail("the box has no button " + Shown(name));
        PostMessageW(g_box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
        HWND box = g_box;
        // Waiting for the box to vanish keeps a following wait-box or no-box from finding this
        // same box again.
        if (!WaitFor(opt.timeoutMs, [&] { return IsWindow(box) ? nullptr : box; })) {
            return Fail("the box did not close");
        }
        g_box = nullptr;
        return i + 2;
    }
    if (step == L"no-box") {
        DWORD ms = static_cast<DWORD>(_wtoi(arg(1).c_str()));
        // A box is the failure here, so a passing step always lasts the full time given.
        if (HWND b = WaitFor(ms, FindMessageBox)) {
            return Fail("a message box appeared: " + Shown(ReadBox(b).text));
        }
        return i + 2;
    }
    if (step == L"wait-gone") {
        // Does without NeedWindow, since a window that is already gone is what this step wants.
        // g_window keeps the dead handle, and later steps that need a window fail with that
        // reason.
        if (!g_window) return Fail("no current window");
        HWND w = g_window;
        if (!WaitFor(opt.timeoutMs, [&] { return IsWindow(w) ? nullptr : w; })) {
            return Fail("the window is still there");
        }
        return i + 1;
    }
    if (step == L"sleep") {
        Sleep(static_cast<DWORD>(_wtoi(arg(1).c_str())));
        return i + 2;
    }
    // Tells wmain that the step is in the Arity table but has no branch here, as opposed to -1 for
    // a step that failed.
    return -2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // In text mode each line feed would be written as a carriage return and line feed, and the
    // reports would no longer be the bytes that Print hands over.
    _setmode(_fileno(stdout), _O_BINARY);
    SetUnhandledExceptionFilter(OnCrash);
    std::set_terminate(OnTerminate);
    if (argc < 2) {
        fprintf(stderr, "usage: hxauto [--timeout MS] STEP [STEP ...]  (see README.md)\n");
        return 2;
    }
    Options opt;
    int i = 1;
    // Steps run in order and share the current window, the current box and the options. The first
    // failure ends the run: exit code 1 for a failed step, 2 for a command line that cannot be
    // run, 0 when every step passed.
    while (i < argc) {
        g_step = Utf8(argv[i]);
        // Checked as each step is reached, so the steps before an unknown one have already acted.
        if (Arity(argv[i]) < 0) {
            PrintError("hxauto: unknown step " + g_step + "\n");
            return 2;
        }
        g_failure.clear();
        int next = RunStep(opt, argc, argv, i);
        if (next == -2) {
            PrintError("hxauto: step " + g_step + " is listed but has no action\n");
            return 2;
        }
        if (next < 0) {
            PrintError("hxauto: " + g_step + " failed: " + g_failure + "\n");
            return 1;
        }
        i = next;
    }
    return 0;
}
