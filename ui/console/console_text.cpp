#include "ui/console/console_text.h"

#include "res/resource.h"

namespace hx::console {

std::string TrimLine(std::string_view line) {
    size_t begin = 0;
    size_t end = line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(line[begin])) ++begin;
    while (end > begin && blank(line[end - 1])) --end;
    return std::string(line.substr(begin, end - begin));
}

DialogCommand ParseDialogInput(std::string_view line) {
    const std::string t = TrimLine(line);
    if (t == "u") return DialogCommand::Update;
    if (t == "h") return DialogCommand::Help;
    if (t == "c") return DialogCommand::Close;
    if (t == "q" || t == "\x1b") return DialogCommand::Cancel;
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

namespace {

// Length of the valid UTF-8 sequence at text[i], and its code point; 0 when the byte starts
// none (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut off).
size_t Utf8Sequence(std::string_view text, size_t i, char32_t* cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kDigits[(value >> shift) & 0xFu];
    }
}

std::string Escape(std::string_view utf8, bool oneLine) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const size_t length = Utf8Sequence(utf8, i, &cp);
        if (length == 0) {
            AppendHex(out, "\\x", static_cast<unsigned char>(utf8[i]), 2);
            ++i;
            continue;
        }
        if (cp == U'\\' && oneLine) {
            out += "\\\\";
        } else if (cp == U'\n') {
            out += oneLine ? "\\n" : "\n";
        } else if (cp == U'\r') {
            out += "\\r";
        } else if (cp == U'\t') {
            out += "\\t";
        } else if (cp < 0x20 || cp == 0x7F) {
            AppendHex(out, "\\x", static_cast<unsigned>(cp), 2);
        } else if (cp >= 0x80 && cp <= 0x9F) {
            AppendHex(out, "\\u", static_cast<unsigned>(cp), 4);
        } else {
            out.append(utf8.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string EscapeLine(std::string_view utf8) {
    return Escape(utf8, true);
}

std::string EscapeForTerminal(std::string_view utf8) {
    return Escape(utf8, false);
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

std::u16string AppTitleFromPath(const std::u16string& modulePath) {
    const size_t slash = modulePath.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? modulePath : modulePath.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string ProgressBar(int pos, int width) {
    if (pos < 0) pos = 0;
    if (pos > 100) pos = 100;
    if (width < 1) width = 1;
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
