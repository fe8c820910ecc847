// The console's input queue and output writer over real pipes: what reaches a box, what is
// thrown away, and what a reader that takes nothing does to the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/console/console_input.h"
#include "ui/console/console_output.h"

namespace hx::console {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 20s;  // generous: the machine is shared

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    // Both ends stay open for the rest of the test run: the queue's reader thread is detached.
    void Send(const std::string& text) const {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(write, text.data() + done, text.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    void CloseWrite() {
        ::close(write);
        write = -1;
    }
    // Until the queue's reader has taken everything written so far.
    void WaitTaken() const {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        int left = 0;
        while (::ioctl(read, FIONREAD, &left) == 0 && left > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_EQ(left, 0);
    }
};

// The reader and writer threads are never joined (they may sit in read() or write() for ever),
// so their objects live until the process ends, as in the program.
InputQueue& NewQueue() {
    static auto* all = new std::deque<InputQueue>;
    return all->emplace_back();
}

Output& NewOutput(int fd) {
    static auto* all = new std::deque<Output>;
    return all->emplace_back(false, fd);
}

std::vector<std::string> DialogLinesUntilEnd(InputQueue& q) {
    std::vector<std::string> lines;
    for (;;) {
        const InputEvent e = q.WaitForDialog();
        if (e.kind != InputEvent::Kind::Line) break;
        lines.push_back(e.text);
    }
    return lines;
}

TEST(ConsoleInputQueueTest, OverlongLinesAreThrownAwayAndTheNextLinesStillCount) {
    const std::string fits(InputQueue::kMaxLine, 'a');
    const std::string tooLong(InputQueue::kMaxLine + 1, 'b');
    const std::string huge(1 << 20, 'c');
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"just fits", fits + "\nu\n", {fits, "u"}},
        {"one too many", tooLong + "\nu\n", {"u"}},
        {"a megabyte without line end, then lines", huge + "\nh\nu\n", {"h", "u"}},
        {"an overlong last line without its end", "u\n" + huge, {"u"}},
        {"a short last line without its end", "u\nc", {"u", "c"}},
    };
    for (const Case& c : cases) {
        Pipe p;
        InputQueue& q = NewQueue();
        q.Start(p.read, false);
        p.Send(c.input);
        p.CloseWrite();
        EXPECT_EQ(DialogLinesUntilEnd(q), c.expected) << c.name;
    }
}

TEST(ConsoleInputQueueTest, InputNobodyTakesWaitsInThePipeAndArrivesWhole) {
    // More lines than the queue holds and the pipe buffers: the reader stops while nobody takes,
    // and every line still arrives, in order.
    Pipe p;
    InputQueue& q = NewQueue();
    q.Start(p.read, false);
    constexpr int kLines = 20000;
    std::thread writer([&] {
        std::string text;
        for (int i = 0; i < kLines; ++i) text += std::to_string(i) + "\n";
        p.Send(text);
        p.CloseWrite();
    });
    const std::vector<std::string> lines = DialogLinesUntilEnd(q);
    writer.join();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[static_cast<size_t>(i)], std::to_string(i));
}

TEST(ConsoleInputQueueTest, WhoAnswersAnOpenBox) {
    enum class Then { Line, CloseInput, Close, HangUp };
    struct Case {
        const char* name;
        bool keys;          // single keys from a terminal, or lines from a pipe
        std::string early;  // sent before the box opens, and taken by the reader
        bool question;      // a Yes/No box, or an OK box
        Then then;
        std::optional<std::string> answer;  // what the box takes; nothing: nobody is there
        InputEvent::Kind dialogNext;        // what the dialog sees afterwards
        const char* nextLine = "";
    };
    using K = InputEvent::Kind;
    const std::vector<Case> cases = {
        {"pipe: lines in order", false, "y\n", true, Then::Line, "y", K::Line, "n"},
        {"pipe: end of input at a question", false, "", true, Then::CloseInput, std::nullopt,
         K::End},
        {"pipe: end of input at an OK box", false, "", false, Then::CloseInput, std::nullopt,
         K::End},
        {"pipe: a close request declines a question", false, "", true, Then::Close, std::nullopt,
         K::Close},
        {"pipe: a close request waits at an OK box", false, "", false, Then::Close, "o", K::Close},
        {"pipe: a hang-up at a question", false, "", true, Then::HangUp, std::nullopt, K::Close},
        {"pipe: a hang-up at an OK box", false, "", false, Then::HangUp, std::nullopt, K::Close},
        {"keys: typed ahead are thrown away", true, "\ry", true, Then::Line, "n", K::Line, "u"},
        {"keys: end of input at a question", true, "", true, Then::CloseInput, std::nullopt,
         K::End},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p;
        InputQueue& q = NewQueue();
        q.Start(p.read, c.keys);
        p.Send(c.early);
        p.WaitTaken();
        q.OpenBox();
        switch (c.then) {
            case Then::Line:
                p.Send(c.keys ? "nu" : "n\nu\n");
                break;
            case Then::CloseInput:
                p.CloseWrite();
                break;
            case Then::Close:
                q.PostClose();
                p.Send("o\n");  // only for the OK box, which the request does not answer
                break;
            case Then::HangUp:
                q.PostHangUp();
                break;
        }
        EXPECT_EQ(q.WaitBoxLine(c.question), c.answer);
        q.CloseBox();
        const InputEvent next = q.WaitForDialog();
        EXPECT_EQ(next.kind, c.dialogNext);
        if (c.dialogNext == K::Line) {
            EXPECT_EQ(next.text, c.nextLine);
        }
    }
}

// A pseudo-terminal in raw mode: the program reads keys on the slave side, the test types on
// the master side. Unlike a pipe, its typed-ahead input can be flushed.
struct RawTerminal {
    int master = -1;
    int slave = -1;
    RawTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(slave, 0);
        termios mode{};
        EXPECT_EQ(::tcgetattr(slave, &mode), 0);
        ::cfmakeraw(&mode);
        EXPECT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
    }
    void Type(const std::string& keys) const {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Until the number of keys typed but not yet read satisfies `done`.
    template <typename Done>
    void WaitUnread(Done done) const {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        int unread = 0;
        while (::ioctl(slave, FIONREAD, &unread) == 0 && !done(unread) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(done(unread)) << unread << " keys unread";
    }
};

// More keys typed ahead than the queue holds: the reader waits for room, and a box that opens
// meanwhile still opens, throws them all away and takes the next key.
TEST(ConsoleInputQueueTest, AFloodOfKeysTypedAheadNeverKeepsABoxFromOpening) {
    for (const size_t typed : {InputQueue::kMaxQueued + 1, size_t{1000}, size_t{4000}}) {
        SCOPED_TRACE(typed);
        const RawTerminal t;
        InputQueue& q = NewQueue();
        const int all = static_cast<int>(typed);
        t.Type(std::string(typed, 'y'));
        // Every key has reached the terminal's input, where a flush finds it.
        t.WaitUnread([all](int unread) { return unread == all; });
        q.Start(t.slave, true);
        // Once the reader has read the key that does not fit, it waits for room.
        constexpr int fits = static_cast<int>(InputQueue::kMaxQueued);
        t.WaitUnread([all](int unread) { return unread < all - fits; });
        std::promise<void> done;
        std::future<void> opened = done.get_future();
        std::thread([&q, done = std::move(done)]() mutable {
            q.OpenBox();
            done.set_value();
        }).detach();  // left behind if it never returns: the queue lives until the process ends
        ASSERT_EQ(opened.wait_for(kBound), std::future_status::ready) << "the box never opened";
        t.Type("n");
        EXPECT_EQ(q.WaitBoxLine(true), "n");
        q.CloseBox();
    }
}

TEST(ConsoleInputQueueTest, ARequestToSuspendIsOneEventForTheDialog) {
    Pipe p;
    InputQueue& q = NewQueue();
    q.Start(p.read, false);
    q.PostSuspend();
    q.PostSuspend();  // pressed twice before anyone looked: one suspension
    const std::optional<InputEvent> busy = q.PollWhileBusy();
    ASSERT_TRUE(busy.has_value());
    EXPECT_EQ(busy->kind, InputEvent::Kind::Suspend);
    EXPECT_FALSE(q.PollWhileBusy().has_value());
}

TEST(ConsoleOutputWriterTest, AReaderThatTakesNothingStallsNoCaller) {
    Pipe p;
    Output& out = NewOutput(p.write);
    out.Start();
    // Far more than the pipe holds: every call returns although nobody reads.
    const std::string text(1000, 'x');
    for (int i = 0; i < 3000; ++i) out.Field("status", text);
    EXPECT_FALSE(out.Drain(100ms));  // gives up: the reader took nothing

    // Once somebody reads, the rest goes out: bounded, and made of whole lines.
    out.Last("exit", "0");
    const std::string last = "exit: 0\n";
    std::string got;
    std::thread reader([&] {
        char buffer[65536];
        while (got.size() < last.size() ||
               got.compare(got.size() - last.size(), last.size(), last) != 0) {
            const ssize_t n = ::read(p.read, buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<size_t>(n));
        }
    });
    const bool drained = out.Drain(kBound);
    if (!drained) p.CloseWrite();  // lets the reader end
    reader.join();
    ASSERT_TRUE(drained);
    // What the program held, and what the pipe itself buffered: nothing more.
    const int pipeSize = ::fcntl(p.write, F_GETPIPE_SZ);
    ASSERT_GT(pipeSize, 0);
    EXPECT_LE(got.size(), Output::kMaxPending + static_cast<size_t>(pipeSize));
    const std::string line = "status: " + text + "\n";
    const size_t lines = got.size() - last.size();
    ASSERT_EQ(lines % line.size(), 0u) << got.size();
    for (size_t at = 0; at < lines; at += line.size()) {
        ASSERT_EQ(got.compare(at, line.size(), line), 0) << "at " << at;
    }
}

TEST(ConsoleOutputWriterTest, AClosedReaderEndsTheWaitAtOnce) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe p;
    ::close(p.read);
    Output& out = NewOutput(p.write);
    out.Start();
    out.Field("status", "nobody");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(out.Drain(kBound));
    EXPECT_LT(std::chrono::steady_clock::now() - started, kBound);
}

}  // namespace
}  // namespace hx::console
