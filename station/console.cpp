#include "station/console.h"

#include <chrono>

#include "res/string_table.h"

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

}  // namespace station
