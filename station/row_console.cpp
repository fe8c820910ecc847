#include "station/row_console.h"

namespace station {

void RowConsole::EraseRows() {
    std::string text;
    for (size_t i = 0; i < drawn_; ++i) text += "\x1b[1A\x1b[2K";
    text += "\r";
    drawn_ = 0;
    Write(text, false);
}

void RowConsole::DrawRows() {
    std::string text;
    for (const std::string& row : rows_) text += Shown(row, false) + "\n";
    drawn_ = rows_.size();
    Write(text, false);
}

void RowConsole::Line(const std::string& text, bool toErrorStream) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool redraw = terminal_ && !toErrorStream && drawn_ != 0;
    if (redraw) EraseRows();
    Write(Shown(text, toErrorStream) + "\n", toErrorStream);
    if (redraw) DrawRows();
}

void RowConsole::Rows(const std::vector<std::string>& rows) {
    if (!terminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (rows == rows_ && drawn_ == rows.size()) return;
    EraseRows();
    rows_ = rows;
    DrawRows();
}

void RowConsole::Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    Write(line, false);
}

}  // namespace station
