#include "station/row_console.h"

#include <algorithm>

#include "station/text_fit.h"

namespace station {

TerminalSize RowConsole::SizeLocked() {
    if (terminal_ && (resized_.exchange(false) || pollSize_)) {
        TerminalSize now;
        if (ReadSize(&now) && now.columns > 0 && now.lines > 0) {
            if (now.columns != size_.columns || now.lines != size_.lines) sizeChanged_ = true;
            size_ = now;
        }
    }
    return size_;
}

TerminalSize RowConsole::Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return SizeLocked();
}

void RowConsole::EraseRows(size_t count) {
    std::string text = "\r";
    if (count > 0) text += "\x1b[" + std::to_string(count) + "A";
    text += "\x1b[J";
    Write(text, false);
}

void RowConsole::DrawRowText(const std::string& text) {
    Write("\x1b[?7l" + text + "\x1b[?7h", false);
}

void RowConsole::Erase() {
    if (drawn_ == 0) return;
    EraseRows(drawn_);
    drawn_ = 0;
}

void RowConsole::Draw() {
    const TerminalSize size = SizeLocked();
    // One column and one line kept free: the cursor's line below the rows.
    const int columns = std::max(1, size.columns - 1);
    const size_t most = static_cast<size_t>(std::max(0, size.lines - 1));
    std::string text;
    size_t n = 0;
    for (const std::string& row : rows_) {
        if (n == most) break;
        std::string flat = Shown(row, false);
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        text += FitColumns(flat, columns) + "\n";
        ++n;
    }
    drawn_ = n;
    if (n != 0) DrawRowText(text);
}

void RowConsole::Line(const std::string& text, bool toErrorStream) {
    Lines({text}, toErrorStream);
}

void RowConsole::Lines(const std::vector<std::string>& texts, bool toErrorStream) {
    if (texts.empty()) return;
    std::string out;
    for (const std::string& text : texts) out += Shown(text, toErrorStream) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    // Also around lines on the error stream: it is often the same terminal.
    const bool redraw = terminal_ && drawn_ != 0;
    if (redraw) Erase();
    Write(out, toErrorStream);
    if (redraw) Draw();
}

void RowConsole::Rows(const std::vector<std::string>& rows) {
    if (!terminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    SizeLocked();
    if (rows == rows_ && !sizeChanged_) return;
    sizeChanged_ = false;
    Erase();
    rows_ = rows;
    Draw();
}

void RowConsole::Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    Write(line, false);
}

}  // namespace station
