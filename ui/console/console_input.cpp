#include "ui/console/console_input.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace hx::console {

bool InputQueue::Start(int fd, bool keys) {
    fd_ = fd;
    keys_ = keys && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0;
    try {
        // Never joined: it may sit in read() until the process ends.
        std::thread([this] { keys_ ? ReadKeys() : ReadLines(); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool InputQueue::Push(std::string line) {
    bool queued = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Input that nobody takes yet (during the probe, say) waits in the pipe, not here.
        changed_.wait(
            lock, [this] { return lines_.size() < kMaxQueued || discardsAsked_ != discardsDone_; });
        if (discardsAsked_ != discardsDone_) {
            DiscardTypedAheadLocked();  // this key too was typed before the box opened
        } else {
            lines_.push_back(std::move(line));
            queued = true;
        }
    }
    changed_.notify_all();
    return queued;
}

void InputQueue::PushEnd() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        readerEnded_ = true;
    }
    changed_.notify_all();
}

void InputQueue::DrainWakeLocked() {
    char drain[16];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
}

void InputQueue::DiscardTypedAheadLocked() {
    // The wake-up that asked for this is used up too: a stale one would later throw away a key
    // typed after the box opened.
    DrainWakeLocked();
    ::tcflush(fd_, TCIFLUSH);
    lines_.clear();
    discardsDone_ = discardsAsked_;
}

void InputQueue::PostClose() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++closeRequests_;
    }
    changed_.notify_all();
}

void InputQueue::PostHangUp() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ++closeRequests_;
    }
    changed_.notify_all();
}

void InputQueue::PostSuspend() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++suspendRequests_;
    }
    changed_.notify_all();
}

void InputQueue::ReadLines() {
    std::string pending;
    bool overlong = false;  // the current line has grown too long: skip to its end
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (!overlong) Push(std::move(pending));
                pending.clear();
                overlong = false;
            } else if (overlong) {
                continue;
            } else if (pending.size() >= kMaxLine) {
                overlong = true;
                std::string().swap(pending);
            } else {
                pending += buffer[i];
            }
        }
    }
    // A last line without its line end still counts.
    if (!overlong && !pending.empty()) Push(std::move(pending));
    PushEnd();
}

void InputQueue::ReadKeys() {
    char buffer[64];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (discardsAsked_ != discardsDone_) {
                    DiscardTypedAheadLocked();
                } else {
                    DrainWakeLocked();
                }
            }
            changed_.notify_all();
            continue;
        }
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a hang-up ends the input as Ctrl-D does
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
            } else if (!Push(c == '\r' || c == '\n' ? std::string() : std::string(1, c))) {
                // A box opened while this read's keys were on their way: all of them were typed
                // before it, not only the first.
                break;
            }
        }
    }
    PushEnd();
}

std::optional<std::string> InputQueue::PopLineLocked() {
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

InputEvent InputQueue::WaitForDialog() {
    InputEvent e;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] {
            return !boxOpen_ &&
                   (closeRequests_ > 0 || suspendRequests_ > 0 || !lines_.empty() || ended_);
        });
        if (closeRequests_ > 0) {
            --closeRequests_;
            return {InputEvent::Kind::Close, {}};
        }
        if (suspendRequests_ > 0) {
            suspendRequests_ = 0;
            return {InputEvent::Kind::Suspend, {}};
        }
        std::optional<std::string> line = PopLineLocked();
        if (!line) return {InputEvent::Kind::End, {}};
        e = {InputEvent::Kind::Line, std::move(*line)};
    }
    changed_.notify_all();  // room for the reader
    return e;
}

std::optional<InputEvent> InputQueue::PollWhileBusy() {
    InputEvent e;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (boxOpen_) return std::nullopt;
        if (closeRequests_ > 0) {
            --closeRequests_;
            return InputEvent{InputEvent::Kind::Close, {}};
        }
        if (suspendRequests_ > 0) {
            suspendRequests_ = 0;
            return InputEvent{InputEvent::Kind::Suspend, {}};
        }
        std::optional<std::string> line = PopLineLocked();
        if (!line) return std::nullopt;
        e = {InputEvent::Kind::Line, std::move(*line)};
    }
    changed_.notify_all();
    return e;
}

void InputQueue::OpenBox() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !boxOpen_; });
        boxOpen_ = true;
        if (keys_) {
            // An Enter meant for something else must not answer a question it never saw: what
            // was typed before the box opened is thrown away, by the reader, and waited for.
            if (readerEnded_) {
                lines_.clear();
            } else {
                const unsigned asked = ++discardsAsked_;
                const char wake = 1;
                (void)!::write(wake_[1], &wake, 1);
                // The reader may be waiting for room in a full queue rather than in poll().
                changed_.notify_all();
                changed_.wait(lock, [&] {
                    return readerEnded_ || static_cast<int>(discardsDone_ - asked) >= 0;
                });
                if (readerEnded_) lines_.clear();
            }
        }
    }
    changed_.notify_all();
}

std::optional<std::string> InputQueue::WaitBoxLine(bool closeAnswers) {
    std::optional<std::string> line;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto nobody = [&] { return ended_ || (closeAnswers && closeRequests_ > 0); };
        changed_.wait(lock, [&] { return !lines_.empty() || nobody(); });
        if (closeAnswers && closeRequests_ > 0) return std::nullopt;
        line = PopLineLocked();
    }
    changed_.notify_all();
    return line;
}

void InputQueue::CloseBox() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        boxOpen_ = false;
    }
    changed_.notify_all();
}

}  // namespace hx::console
