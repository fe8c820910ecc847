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

}  // namespace station
