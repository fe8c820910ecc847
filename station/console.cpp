#include "station/console.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "res/string_table.h"
#include "station/display.h"

namespace station {

void InputQueue::Push(Item item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
        ++pushed_;
    }
    ready_.notify_all();
}

bool InputQueue::TryPop(Item* item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return false;
    *item = items_.front();
    // The end of input stays: every later look sees it too.
    if (!item->end) items_.pop_front();
    return true;
}

InputQueue::Item InputQueue::Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty(); });
    Item item = items_.front();
    if (!item.end) items_.pop_front();
    return item;
}

bool InputQueue::WaitPush(uint64_t* seen, unsigned ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool came =
        ready_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pushed_ != *seen; });
    *seen = pushed_;
    return came;
}

namespace {

std::string Trim(const std::string& line) {
    const char* const blank = " \t\r\n";
    const size_t a = line.find_first_not_of(blank);
    if (a == std::string::npos) return {};
    return line.substr(a, line.find_last_not_of(blank) - a + 1);
}

}  // namespace

void LineSplitter::Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n') {
            if (line_.size() < kMaxLine)
                line_ += c;
            else
                tooLong_ = true;
            continue;
        }
        if (!tooLong_) queue_.Push({false, Trim(line_)});
        line_.clear();
        tooLong_ = false;
    }
}

void LineSplitter::End() {
    if (!line_.empty() && !tooLong_) queue_.Push({false, Trim(line_)});
    line_.clear();
    tooLong_ = false;
    queue_.Push({true, {}});
}

bool StartInputReader(InputQueue& input, void (*readLines)(LineSplitter&)) try {
    std::thread([&input, readLines] {
        LineSplitter lines(input);
        readLines(lines);
        lines.End();
    }).detach();
    return true;
} catch (const std::system_error&) {
    return false;
}

bool ConsoleDecoder::Decode(const char16_t* units, size_t count, std::string* utf8) {
    std::u16string text;
    if (high_ != 0) text += high_;
    high_ = 0;
    text.append(units, count);
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        high_ = text.back();  // its pair comes with the next read
        text.pop_back();
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 0x1A && lineStart_) {
            high_ = 0;
            *utf8 += hx::Utf16ToUtf8(std::u16string_view(text).substr(0, i));
            return false;
        }
        lineStart_ = text[i] == u'\n';
    }
    *utf8 += hx::Utf16ToUtf8(text);
    return true;
}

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
