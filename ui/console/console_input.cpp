#include "console_input.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

namespace hxconsole {

void InputQueue::Start(bool keys) {
    // Never joined: it may sit in read() until the process ends.
    std::thread([this, keys] { keys ? ReadKeys() : ReadLines(); }).detach();
}

void InputQueue::Push(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
    }
    changed_.notify_all();
}

void InputQueue::PushEnd() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

void InputQueue::PostClose() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++closeRequests_;
    }
    changed_.notify_all();
}

void InputQueue::ReadLines() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                Push(std::move(pending));
                pending.clear();
            } else {
                pending += buffer[i];
            }
        }
    }
    // A last line without its line end still counts.
    if (!pending.empty()) Push(std::move(pending));
    PushEnd();
}

void InputQueue::ReadKeys() {
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\x04') {  // Ctrl-D
                PushEnd();
                return;
            }
            if (c == '\x1b') {
                // A lone Esc is a key; ESC followed by more in the same read is a cursor or
                // function key's sequence, which means nothing here.
                if (i + 1 < n) break;
                Push("\x1b");
            } else if (c == '\r' || c == '\n') {
                Push("");
            } else {
                Push(std::string(1, c));
            }
        }
    }
    PushEnd();
}

InputEvent InputQueue::WaitForDialog() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [this] { return !boxOpen_ && (closeRequests_ > 0 || !lines_.empty() || ended_); });
    if (closeRequests_ > 0) {
        --closeRequests_;
        return {InputEvent::Kind::Close, {}};
    }
    if (!lines_.empty()) {
        InputEvent e{InputEvent::Kind::Line, std::move(lines_.front())};
        lines_.pop_front();
        return e;
    }
    return {InputEvent::Kind::End, {}};
}

std::optional<InputEvent> InputQueue::PollWhileBusy() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (boxOpen_) return std::nullopt;
    if (closeRequests_ > 0) {
        --closeRequests_;
        return InputEvent{InputEvent::Kind::Close, {}};
    }
    if (lines_.empty()) return std::nullopt;
    InputEvent e{InputEvent::Kind::Line, std::move(lines_.front())};
    lines_.pop_front();
    return e;
}

void InputQueue::OpenBox() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !boxOpen_; });
    boxOpen_ = true;
}

std::optional<std::string> InputQueue::WaitBoxLine() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !lines_.empty() || ended_; });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void InputQueue::CloseBox() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        boxOpen_ = false;
    }
    changed_.notify_all();
}

}  // namespace hxconsole
