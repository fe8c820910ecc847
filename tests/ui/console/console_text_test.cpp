// The console front end's command parsing and line formats, which end-to-end tests rely on.
#include "ui/console/console_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/terminal_text.h"

namespace hx::console {
namespace {

using hx::MbButtons;
using hx::MbIcon;

TEST(ConsoleInputTest, DialogCommands) {
    struct Case {
        const char* line;
        DialogCommand expected;
    };
    // The line is trimmed and must then match a command exactly, including its case: "U" and "uu"
    // do nothing. A lone ESC cancels, but the arrow key sequence ESC [ A begins with the same byte
    // and must not.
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
    // An empty line takes the default button, OK or Yes. Letters that belong to the other kind of
    // box give None, so a stray "y" does not acknowledge an OK box. "ok" may be spelled out, "yes"
    // may not.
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
}

TEST(ConsoleInputTest, NobodyThereNeverAgrees) {
    // The end of input, a hang-up or a close request: an OK box is merely acknowledged, a
    // question is declined, although Yes is its default button for the person at the keys.
    EXPECT_EQ(UnattendedAnswer(MbButtons::Ok), BoxAnswer::Ok);
    // An empty line typed by a person answers Yes to the same box, so this case must not be
    // handled by passing an empty line to ParseBoxInput.
    EXPECT_EQ(UnattendedAnswer(MbButtons::YesNo), BoxAnswer::No);
}

TEST(ConsoleOutputTest, OutsideTextCannotDriveTheTerminal) {
    // Text from outside (a control file's version text) reaches the output through these.
    struct Case {
        std::string text;
        const char* oneLine;
        const char* terminal;
    };
    const std::vector<Case> cases = {
        {"plain", "plain", "plain"},
        {"a\nb", "a\\nb", "a\nb"},
        {"a\r\nb\n", "a\\r\\nb\\n", "a\\r\nb\n"},
        {"C:\\Kit", "C:\\\\Kit", "C:\\Kit"},
        {"アップデート成功", "アップデート成功", "アップデート成功"},
        {"", "", ""},
        {"1.02\x1b[2J", "1.02\\x1b[2J", "1.02\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"\a\b\t\v\f\x7f", "\\x07\\x08\\t\\x0b\\x0c\\x7f", "\\x07\\x08\\t\\x0b\\x0c\\x7f"},
        // C1 controls, U+0080..U+009F (a lone 0x9B in the control file becomes U+009B, CSI).
        {"\xc2\x9b"
         "2J",
         "\\u009b2J", "\\u009b2J"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
        // Bytes that are not UTF-8: stray, overlong, a surrogate, cut off at the end.
        {"\x9b[2J", "\\x9b[2J", "\\x9b[2J"},
        {"\xc0\x9b", "\\xc0\\x9b", "\\xc0\\x9b"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"ok\xe3\x82", "ok\\xe3\\x82", "ok\\xe3\\x82"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::EscapeLine(c.text), c.oneLine) << c.oneLine;
        EXPECT_EQ(terminal::EscapeForTerminal(c.text), c.terminal) << c.terminal;
    }
}

TEST(ConsoleOutputTest, BoxHeadersAndNames) {
    EXPECT_EQ(BoxHeader(MbButtons::Ok, MbIcon::Information), "[box Information OK]");
    EXPECT_EQ(BoxHeader(MbButtons::Ok, MbIcon::Warning), "[box Warning OK]");
    EXPECT_EQ(BoxHeader(MbButtons::YesNo, MbIcon::Information), "[box Information YesNo]");
    EXPECT_STREQ(AnswerName(BoxAnswer::Ok), "OK");
    EXPECT_STREQ(AnswerName(BoxAnswer::Yes), "Yes");
    EXPECT_STREQ(AnswerName(BoxAnswer::No), "No");
    // 1001 and 1 are the ids of the update and close buttons, the same ones the dialog enables and
    // disables.
    EXPECT_STREQ(ControlName(1001), "update");
    EXPECT_STREQ(ControlName(1), "close");
}

TEST(ConsoleOutputTest, ProgressBar) {
    struct Case {
        int pos;
        int width;
        const char* expected;
    };
    // Filled cells are position times width over 100, rounded down: 99 of 100 at width 10 gives 9,
    // so the bar looks full only at 100. Positions outside 0 to 100 are clamped, as 150 and -5
    // show, and the number is padded to three places.
    const std::vector<Case> cases = {
        {0, 10, "[----------]   0%"}, {33, 10, "[###-------]  33%"}, {100, 10, "[##########] 100%"},
        {150, 4, "[####] 100%"},      {-5, 4, "[----]   0%"},        {99, 10, "[#########-]  99%"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressBar(c.pos, c.width), c.expected);
}

TEST(ConsoleInputTest, TrimLine) {
    // Blanks, tabs and line ends go from both ends, but blanks between words stay.
    EXPECT_EQ(TrimLine(" \tu \r\n"), "u");
    EXPECT_EQ(TrimLine("\r"), "");
    EXPECT_EQ(TrimLine("a b"), "a b");
}

}  // namespace
}  // namespace hx::console
