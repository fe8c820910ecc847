// The Win32 dialog host's message boxes against the real Windows calls: their caption, and boxes
// that cannot be shown.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/system.h"
#include "ui/win32/win32_host.h"

namespace {

TEST(HostWin32, AppTitleIsThisProgramsFileNameWithoutExtension) {
    const std::u16string path = hx::PlatformSystem().ModuleFileName();
    const std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
    EXPECT_EQ(hx::win32::AppTitle(), name.substr(0, name.size() - 4));
}

// A window's creation refused, as a thread that cannot have windows meets it.
LRESULT CALLBACK RefuseWindows(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_CREATEWND) return 1;
    return CallNextHookEx(nullptr, code, wp, lp);
}

BOOL CALLBACK AnswerYes(HWND box, LPARAM shown) {
    reinterpret_cast<std::atomic<bool>*>(shown)->store(true);
    PostMessageW(box, WM_COMMAND, IDYES, 0);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return TRUE;
}

struct BoxRun {
    hx::MbResult answer;
    bool shown;
};

// A box as the dialog's host shows it, owned by owner: the way the dialog asks for the erase
// confirmation. None is expected to appear here: one that does is answered Yes after a long
// wait, so the test fails on it instead of hanging.
BoxRun ShowBox(HWND owner, hx::MbButtons buttons) {
    const DWORD thread = GetCurrentThreadId();
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> shown{false};
    std::thread watchdog([&] {
        while (WaitForSingleObject(returned, 20000) == WAIT_TIMEOUT) {
            EnumThreadWindows(thread, AnswerYes, reinterpret_cast<LPARAM>(&shown));
        }
    });
    const hx::MbResult answer =
        hx::win32::ShowMessageBox(owner, u"Erase the records?", buttons, hx::MbIcon::Information);
    SetEvent(returned);
    watchdog.join();
    CloseHandle(returned);
    return {answer, shown.load()};
}

// A box that cannot be shown returns; a question nobody saw is never taken as consent.
TEST(HostWin32MessageBox, UnshowableBoxAnswersNoToAQuestion) {
    enum class Cause { OwnerGone, NoWindows };
    struct Case {
        const char* what;
        Cause cause;
        hx::MbButtons buttons;
        hx::MbResult answer;
    };
    const Case cases[] = {
        {"owner destroyed, Yes/No", Cause::OwnerGone, hx::MbButtons::YesNo, hx::MbResult::No},
        {"owner destroyed, OK", Cause::OwnerGone, hx::MbButtons::Ok, hx::MbResult::Ok},
        {"no windows, Yes/No", Cause::NoWindows, hx::MbButtons::YesNo, hx::MbResult::No},
        {"no windows, OK", Cause::NoWindows, hx::MbButtons::Ok, hx::MbResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND owner = nullptr;
        HHOOK hook = nullptr;
        if (c.cause == Cause::OwnerGone) {
            // The dialog gone while its handle is still the boxes' owner.
            owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                    nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(owner, nullptr);
            DestroyWindow(owner);
            ASSERT_FALSE(IsWindow(owner));
        } else {
            hook = SetWindowsHookExW(WH_CBT, RefuseWindows, nullptr, GetCurrentThreadId());
            ASSERT_NE(hook, nullptr);
        }
        const BoxRun run = ShowBox(owner, c.buttons);
        if (hook) UnhookWindowsHookEx(hook);
        EXPECT_FALSE(run.shown);
        EXPECT_EQ(run.answer, c.answer);
    }
}

// MessageBoxW fails with 0 on Windows and with -1 under wine: neither is a Yes.
TEST(HostWin32MessageBox, OnlyYesIsConsent) {
    struct Case {
        hx::MbButtons buttons;
        int returned;
        hx::MbResult answer;
    };
    const Case cases[] = {
        {hx::MbButtons::YesNo, IDYES, hx::MbResult::Yes},
        {hx::MbButtons::YesNo, IDNO, hx::MbResult::No},
        {hx::MbButtons::YesNo, 0, hx::MbResult::No},
        {hx::MbButtons::YesNo, -1, hx::MbResult::No},
        {hx::MbButtons::Ok, IDOK, hx::MbResult::Ok},
        {hx::MbButtons::Ok, 0, hx::MbResult::Ok},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hx::win32::BoxAnswer(c.returned, c.buttons), c.answer)
            << static_cast<int>(c.buttons) << " " << c.returned;
    }
}

}  // namespace
