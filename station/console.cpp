#include "console.h"

namespace station {

void InputQueue::Push(Item item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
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

}  // namespace station
