// The viewer's output on Windows: a console gets wide characters, a file gets UTF-8 bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tracescope/output.h"

namespace tracescope {
namespace {

// "受信エラー(i=5)" and a C1-free, escaped line as the viewer prints it.
const std::string kLineUtf8 = "\xE5\x8F\x97\xE4\xBF\xA1\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC(i=5)";
const std::wstring kLineWide = L"\u53D7\u4FE1\u30A8\u30E9\u30FC(i=5)";

// Standard output redirected to h for the life of the object.
class StdoutTo {
  public:
    explicit StdoutTo(HANDLE h) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        SetStdHandle(STD_OUTPUT_HANDLE, h);
    }
    ~StdoutTo() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }

  private:
    HANDLE saved_;
};

TEST(OutputWin32, ARedirectedOutputGetsUtf8WithCrLf) {
    wchar_t dir[MAX_PATH] = {};
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, dir));
    ASSERT_NE(0u, GetTempFileNameW(dir, L"tso", 0, path));
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    {
        StdoutTo redirected(file);
        EXPECT_TRUE(WriteText(Stream::Out, kLineUtf8 + "\n" + "ready\n"));
    }
    std::vector<char> bytes(4096);
    DWORD got = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr));
    CloseHandle(file);
    DeleteFileW(path);
    EXPECT_EQ(kLineUtf8 + "\r\nready\r\n", std::string(bytes.data(), got));
}

TEST(OutputWin32, AConsoleGetsTheCharactersThemselves) {
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    // A process started without one (a test run from a pipe) gets a console of its own.
    if (screen == INVALID_HANDLE_VALUE && (FreeConsole(), AllocConsole())) {
        screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
    }
    if (screen == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no console screen buffer here (error " << GetLastError() << ")";
    }
    {
        StdoutTo console(screen);
        EXPECT_TRUE(WriteText(Stream::Out, kLineUtf8 + "\n"));
    }
    std::wstring shown(kLineWide.size() + 4, L'?');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, 0}, &read));
    CloseHandle(screen);
    // Each of the five Japanese characters is one character cell of text, not three bytes' worth.
    EXPECT_EQ(kLineWide, shown.substr(0, kLineWide.size()));
}

}  // namespace
}  // namespace tracescope
