/*
 * Pure functions that turn typed lines into commands or answers, and values into output text. Both
 * parsers trim the line and then compare all of it, so case counts and "uu" is no command; what
 * they do not know becomes None, which the caller has to handle.
 */
#include "ui/console/console_text.h"

#include "res/resource.h"

namespace hx::console {

std::string TrimLine(std::string_view line) {
    size_t begin = 0;
    size_t end = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(line[begin])) ++begin;
    while (end > begin && blank(line[end - 1])) --end;
    // For blanks alone begin reaches end and the result is empty, which ParseBoxInput takes as
    // Enter.
    return std::string(line.substr(begin, end - begin));
}

DialogCommand ParseDialogInput(std::string_view line) {
    const std::string t = TrimLine(line);
    if (t == "u") return DialogCommand::Update;
    if (t == "h") return DialogCommand::Help;
    if (t == "c") return DialogCommand::Close;
    if (t == "q" || t == "\x1b") return DialogCommand::Cancel;
    // An empty line lands here too: unlike a box, the dialog has no default.
    return DialogCommand::None;
}

BoxAnswer ParseBoxInput(std::string_view line, hx::MbButtons buttons) {
    const std::string t = TrimLine(line);
    if (buttons == hx::MbButtons::Ok) {
        return (t.empty() || t == "o" || t == "ok") ? BoxAnswer::Ok : BoxAnswer::None;
    }
    if (t.empty() || t == "y") return BoxAnswer::Yes;
    if (t == "n") return BoxAnswer::No;
    return BoxAnswer::None;
}

BoxAnswer UnattendedAnswer(hx::MbButtons buttons) {
    return buttons == hx::MbButtons::Ok ? BoxAnswer::Ok : BoxAnswer::No;
}

std::string BoxHeader(hx::MbButtons buttons, hx::MbIcon icon) {
    std::string out = "[box ";
    out += icon == hx::MbIcon::Information ? "Information" : "Warning";
    out += buttons == hx::MbButtons::Ok ? " OK]" : " YesNo]";
    return out;
}

const char* AnswerName(BoxAnswer answer) {
    switch (answer) {
        case BoxAnswer::Ok:
            return "OK";
        case BoxAnswer::Yes:
            return "Yes";
        case BoxAnswer::No:
            return "No";
        case BoxAnswer::None:
            break;
    }
    return "none";
}

const char* ControlName(int id) {
    switch (id) {
        case IDC_UPDATE:
            return "update";
        case IDOK:
            return "close";
        case IDC_STATUS:
            return "status";
        case IDC_PROGRESS:
            return "progress";
        case IDC_HELPLINK:
            return "link";
        default:
            return "control";
    }
}

std::string ProgressBar(int pos, int width) {
    // The clamp also protects the lengths below: a negative count turned into size_t would be
    // huge, and so would 3 minus the length of a four-digit number.
    if (pos < 0) pos = 0;
    if (pos > 100) pos = 100;
    if (width < 1) width = 1;
    // Rounds down: 33 at width 40 gives 13 filled and 27 empty cells, and the last cell fills only
    // at 100.
    const int filled = pos * width / 100;
    std::string out = "[";
    out.append(static_cast<size_t>(filled), '#');
    out.append(static_cast<size_t>(width - filled), '-');
    out += "] ";
    const std::string number = std::to_string(pos);
    out.append(3 - number.size(), ' ');
    out += number + "%";
    return out;
}

}  // namespace hx::console
