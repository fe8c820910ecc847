// The dialog built from template 102, as the program builds it, at the display's DPI: every text
// the program puts into a control is measured with that control's font and must fit inside it.
// Run at 96 DPI, and at 120 and 144 DPI by dpi_check.sh (HX_EXPECT_DPI names the DPI it must find).
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>  // before the other Windows headers
#include <commctrl.h>
// clang-format on

#include <cstdlib>
#include <string>

#include "engine/results.h"
#include "res/resource.h"
#include "res/string_table.h"

namespace {

INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

std::wstring Text(int id) {
    const std::u16string s = hx::TableString(id);
    return std::wstring(s.begin(), s.end());
}

// Text 1003 as the dialog formats it with a result code.
std::wstring Failed(int code) {
    std::wstring format = Text(IDS_UPDATE_FAILED);
    const size_t at = format.find(L"%d");
    return format.replace(at, 2, std::to_wstring(code));
}

class DialogLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_LINK_CLASS};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        dialog =
            CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_KPKN63UPDATE_DIALOG),
                               nullptr, &QuietProc, 0);
        ASSERT_NE(dialog, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (dialog) DestroyWindow(dialog);
    }

    // Size of text drawn in control id with its own font: wrapped to the control's width as a
    // static control wraps it, or on one line.
    SIZE Measure(int id, const std::wstring& text, bool wrap) {
        HWND control = GetDlgItem(dialog, id);
        RECT client{};
        GetClientRect(control, &client);
        HDC dc = GetDC(control);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        RECT r{0, 0, wrap ? client.right : 0, 0};
        DrawTextW(dc, text.c_str(), -1, &r,
                  DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
        SelectObject(dc, old);
        ReleaseDC(control, dc);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    SIZE Client(int id) {
        RECT client{};
        GetClientRect(GetDlgItem(dialog, id), &client);
        return SIZE{client.right, client.bottom};
    }

    HWND dialog = nullptr;
};

TEST_F(DialogLayout, RunsAtTheExpectedDpi) {
    HDC dc = GetDC(dialog);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(dialog, dc);
    std::printf("display: %d DPI\n", dpi);
    if (const char* want = std::getenv("HX_EXPECT_DPI")) {
        EXPECT_EQ(dpi, std::atoi(want));
    }
}

struct FitCase {
    const char* name;
    int control;
    std::wstring (*text)();
    bool wrap;        // the control wraps its text (a static); otherwise one line
    int marginX = 0;  // room the control keeps for itself on each side (button edges)
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class TextFits : public DialogLayout, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TextFits, WhollyInsideItsControl) {
    const FitCase& c = GetParam();
    const std::wstring text = c.text();
    ASSERT_FALSE(text.empty());
    const SIZE need = Measure(c.control, text, c.wrap);
    const SIZE have = Client(c.control);
    EXPECT_LE(need.cx + 2 * c.marginX, have.cx) << "too wide";
    EXPECT_LE(need.cy, have.cy) << "too tall: " << need.cy << " pixels of text in " << have.cy;
}

INSTANTIATE_TEST_SUITE_P(
    Template, TextFits,
    ::testing::Values(
        // Every text of the status line.
        FitCase{"status_guide", IDC_STATUS, [] { return Text(IDS_GUIDE); }, true},
        FitCase{"status_updating", IDC_STATUS, [] { return Text(IDS_UPDATING); }, true},
        // 1014: a close refused while the transfer runs; 1015: success, the restart failed.
        FitCase{"status_cannot_close", IDC_STATUS, [] { return Text(IDS_CANNOT_CLOSE_NOW); }, true},
        FitCase{"status_failed", IDC_STATUS, [] { return Failed(hx::update::kWorkerNotStarted); },
                true},
        FitCase{"status_succeeded", IDC_STATUS, [] { return Text(IDS_UPDATE_SUCCEEDED); }, true},
        FitCase{"status_restart_hint", IDC_STATUS, [] { return Text(IDS_RESTART_NOT_SENT); }, true},
        // The link shows its text without the markup, on one line.
        FitCase{"link", IDC_HELPLINK, [] { return std::wstring(L"アップデートが失敗したとき"); },
                false},
        FitCase{"update_button", IDC_UPDATE, [] { return std::wstring(L"アップデート"); }, false,
                4},
        FitCase{"close_button", IDOK, [] { return std::wstring(L"閉じる"); }, false, 4},
        FitCase{"company", -1, [] { return std::wstring(L"ORVANT Corporation"); }, false}),
    [](const ::testing::TestParamInfo<FitCase>& p) { return std::string(p.param.name); });

}  // namespace
