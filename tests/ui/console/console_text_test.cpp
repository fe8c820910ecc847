// The console front end's command parsing and line formats, which end-to-end tests rely on.
#include "console_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace hxconsole {
namespace {

using hx::MbButtons;
using hx::MbIcon;

TEST(ConsoleInputTest, DialogCommands) {
    struct Case {
        const char* line;
        DialogCommand expected;
    };
    const std::vector<Case> cases = {
        {"u", DialogCommand::Update},    {"u\r", DialogCommand::Update},
        {"  h ", DialogCommand::Help},   {"c", DialogCommand::Close},
        {"q", DialogCommand::Cancel},    {"\x1b", DialogCommand::Cancel},
        {"", DialogCommand::None},       {"U", DialogCommand::None},
        {"uu", DialogCommand::None},     {"y", DialogCommand::None},
        {"update", DialogCommand::None}, {"\x1b[A", DialogCommand::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDialogInput(c.line), c.expected) << "'" << c.line << "'";
    }
}

TEST(ConsoleInputTest, BoxAnswers) {
    struct Case {
        const char* line;
        MbButtons buttons;
        BoxAnswer expected;
    };
    const std::vector<Case> cases = {
        {"", MbButtons::Ok, BoxAnswer::Ok},       {"o", MbButtons::Ok, BoxAnswer::Ok},
        {"ok", MbButtons::Ok, BoxAnswer::Ok},     {" ok\r", MbButtons::Ok, BoxAnswer::Ok},
        {"y", MbButtons::Ok, BoxAnswer::None},    {"n", MbButtons::Ok, BoxAnswer::None},
        {"c", MbButtons::Ok, BoxAnswer::None},    {"", MbButtons::YesNo, BoxAnswer::Yes},
        {"y", MbButtons::YesNo, BoxAnswer::Yes},  {"n", MbButtons::YesNo, BoxAnswer::No},
        {"o", MbButtons::YesNo, BoxAnswer::None}, {"yes", MbButtons::YesNo, BoxAnswer::None},
        {"u", MbButtons::YesNo, BoxAnswer::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBoxInput(c.line, c.buttons), c.expected) << "'" << c.line << "'";
    }
    EXPECT_EQ(DefaultAnswer(MbButtons::Ok), BoxAnswer::Ok);
    EXPECT_EQ(DefaultAnswer(MbButtons::YesNo), BoxAnswer::Yes);
}

TEST(ConsoleOutputTest, OneLineTexts) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a\nb", "a\\nb"},
        {"a\r\nb\n", "a\\r\\nb\\n"},
        {"C:\\Kit", "C:\\\\Kit"},
        {"アップデート成功", "アップデート成功"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeLine(c.text), c.expected);
}

TEST(ConsoleOutputTest, BoxHeadersAndNames) {
    EXPECT_EQ(BoxHeader(MbButtons::Ok, MbIcon::Information), "[box Information OK]");
    EXPECT_EQ(BoxHeader(MbButtons::Ok, MbIcon::Warning), "[box Warning OK]");
    EXPECT_EQ(BoxHeader(MbButtons::YesNo, MbIcon::Information), "[box Information YesNo]");
    EXPECT_STREQ(AnswerName(BoxAnswer::Ok), "OK");
    EXPECT_STREQ(AnswerName(BoxAnswer::Yes), "Yes");
    EXPECT_STREQ(AnswerName(BoxAnswer::No), "No");
    EXPECT_STREQ(ControlName(1001), "update");
    EXPECT_STREQ(ControlName(1), "close");
}

TEST(ConsoleOutputTest, AppTitleIsTheFileNameWithoutExtension) {
    struct Case {
        std::u16string path;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {u"/opt/kit/KPKN63Update", u"KPKN63Update"},
        {u"C:\\Kit\\KPKN63Update.exe", u"KPKN63Update"},
        {u"/opt/kit/my.updater.bin", u"my.updater"},
        {u"/opt/kit.d/KPKN63Update", u"KPKN63Update"},
        {u"/opt/kit/.hidden", u".hidden"},
        {u"KPKN63Update", u"KPKN63Update"},
    };
    for (const Case& c : cases) EXPECT_EQ(AppTitleFromPath(c.path), c.expected);
}

TEST(ConsoleOutputTest, ProgressBar) {
    struct Case {
        int pos;
        int width;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0, 10, "[----------]   0%"}, {33, 10, "[###-------]  33%"}, {100, 10, "[##########] 100%"},
        {150, 4, "[####] 100%"},      {-5, 4, "[----]   0%"},        {99, 10, "[#########-]  99%"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressBar(c.pos, c.width), c.expected);
}

TEST(ConsoleInputTest, TrimLine) {
    EXPECT_EQ(TrimLine(" \tu \r\n"), "u");
    EXPECT_EQ(TrimLine("\r"), "");
    EXPECT_EQ(TrimLine("a b"), "a b");
}

}  // namespace
}  // namespace hxconsole
