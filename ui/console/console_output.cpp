/*
 * Callers format text under mutex_ and append it to pending_; one writer thread swaps that string
 * out and writes it with the lock released, so a slow reader holds up the writer alone. changed_
 * serves both directions: it wakes the writer when text is queued, and Drain when bytes have gone
 * out or the output has failed. On a terminal a line is added by erasing the bar, queueing the
 * line and drawing the bar again, all under one lock so that no other text comes between.
 */
#include "ui/console/console_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/terminal_text.h"
#include "ui/console/console_text.h"

namespace hx::console {
namespace {

constexpr int kBarWidth = 40;

// The text's lines, each indented, without the text's own trailing line ends.
std::string Indented(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The indent follows each line feed, so "a\nb" becomes "  a\n  b"; a trailing line end left in
    // place would add a line holding nothing but the indent.
    std::string out = "  ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

}  // namespace

bool Output::Start() {
    try {
        // Never joined: it may sit in write() until the process ends.
        std::thread([this] { WriteLoop(); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Output::WriteLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !pending_.empty(); });
        std::string text;
        text.swap(pending_);
        // Set before the lock is released: pending_ is empty by now, and writing_ alone keeps
        // Drain from reporting that everything is out.
        writing_ = true;
        held_ = text.size();
        lock.unlock();
        const bool ok = WriteAll(text);
        lock.lock();
        writing_ = false;
        held_ = 0;
        if (!ok) {
            broken_ = true;
            // Text queued during the failed write goes too. QueueLocked takes nothing once broken_
            // is set, so the writer then sleeps for good.
            pending_.clear();
        }
        changed_.notify_all();
    }
}

bool Output::WriteAll(const std::string& text) {
    const char* data = text.data();
    size_t size = text.size();
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Someone made the descriptor non-blocking: wait until it takes text again.
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, -1);
                continue;
            }
            // A full disk or a file size limit loses what the user should have read: said
            // once where it may still be seen. A closed pipe or a hung-up terminal has no reader.
            if (errno == EFBIG || errno == ENOSPC || errno == EDQUOT) {
                const std::string why = std::string("KPKN63Update: cannot write its output: ") +
                                        std::strerror(errno) + "\n";
                (void)!::write(STDERR_FILENO, why.data(), why.size());
            }
            return false;
        }
        // write() may take only a part: if 30 of 100 bytes went out, the next round starts at byte
        // 30 with 70 left, and held_ falls to 70 too.
        data += n;
        size -= static_cast<size_t>(n);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            written_ += static_cast<uint64_t>(n);
            held_ -= static_cast<size_t>(n);
        }
        changed_.notify_all();
    }
    return true;
}

bool Output::Drain(std::chrono::milliseconds stall) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (broken_) return false;
        if (pending_.empty() && !writing_) return true;
        // The stall time starts anew each round, so with a stall of 2 s a reader that takes
        // something every second is waited for however long the whole takes.
        const uint64_t before = written_;
        const bool moved = changed_.wait_for(lock, stall, [this, before] {
            return broken_ || written_ != before || (pending_.empty() && !writing_);
        });
        if (!moved) return false;
    }
}

// The caller holds mutex_. A text is queued whole or dropped whole: with 1,048,000 bytes waiting,
// 576 more still fit and 577 do not.
void Output::QueueLocked(const std::string& text) {
    // The writer's text still unwritten counts too: together they are what the process holds.
    if (broken_ || held_ + pending_.size() + text.size() > kMaxPending) return;
    pending_ += text;
    changed_.notify_all();
}

void Output::ClearBarLocked() {
    if (terminal_ && barShown_) QueueLocked("\r\033[K");
}

// barPos_ is -1 before the first Progress and after Last, and no bar is drawn then. The bar has no
// line end, so the cursor stays on its line, where ClearBarLocked can erase it.
void Output::DrawBarLocked() {
    if (!terminal_ || barPos_ < 0) return;
    QueueLocked("progress: " + ProgressBar(barPos_, kBarWidth));
    barShown_ = true;
}

void Output::Field(const std::string& key, const std::string& utf8Value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    QueueLocked(key + ": " + terminal::EscapeLine(utf8Value) + "\n");
    DrawBarLocked();
}

void Output::Last(const std::string& key, const std::string& utf8Value) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    barShown_ = false;
    barPos_ = -1;
    QueueLocked(key + ": " + terminal::EscapeLine(utf8Value) + "\n");
}

void Output::Progress(int pos) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!terminal_) {
        QueueLocked("progress: " + std::to_string(pos) + "\n");
        return;
    }
    ClearBarLocked();
    barPos_ = pos;
    DrawBarLocked();
}

void Output::Box(hx::MbButtons buttons, hx::MbIcon icon, const std::string& utf8Text) {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    if (!terminal_) {
        QueueLocked(BoxHeader(buttons, icon) + " " + terminal::EscapeLine(utf8Text) + "\n");
        return;
    }
    std::string text =
        BoxHeader(buttons, icon) + "\n" + Indented(terminal::EscapeForTerminal(utf8Text)) + "\n";
    text += buttons == hx::MbButtons::Ok ? "  (Enter: OK) " : "  (y / Enter: Yes, n: No) ";
    QueueLocked(text);
    // The cursor now stands behind the prompt, which the next text would erase if barShown_ were
    // still set. barPos_ is kept, so the next Field or Hint brings the bar back.
    barShown_ = false;
}

void Output::Hint(const std::string& text) {
    if (!terminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ClearBarLocked();
    QueueLocked("  " + text + "\n");
    DrawBarLocked();
}

}  // namespace hx::console
