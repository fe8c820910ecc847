// Standard input of the console front end, read on a thread of its own, and the requests that
// signals make. The dialog (UI thread) and message boxes (any thread) take from here.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace hx::console {

struct InputEvent {
    enum class Kind { Line, End, Close, Suspend };
    Kind kind = Kind::Line;
    std::string text;  // Line only
};

class InputQueue {
  public:
    // A line longer than this (without its line end) is thrown away, not stored.
    static constexpr size_t kMaxLine = 4096;
    // The reader stops reading while this many lines wait to be taken.
    static constexpr size_t kMaxQueued = 256;

    // Starts the reader on fd. keys: fd is a terminal in raw mode, so every keypress is a line
    // of its own (Enter an empty line, Esc one ESC character, Ctrl-D the end of input), and keys
    // typed before a box opens do not answer it. False when no thread could be had.
    bool Start(int fd, bool keys);

    // From the signal thread: a request to close (Ctrl-C, Ctrl-\, SIGTERM); a hang-up (the end
    // of input and a close request); a request to suspend (Ctrl-Z).
    void PostClose();
    void PostHangUp();
    void PostSuspend();

    // The dialog while idle: waits for a request, a line, or the end of input (which is not
    // used up: it answers every later wait too).
    InputEvent WaitForDialog();
    // The wait loop of an update: the next request or line, if any and no box is open.
    std::optional<InputEvent> PollWhileBusy();

    // A message box takes the next line; nothing else reads lines while it is open. Boxes from
    // two threads take turns. On a terminal, keys typed before it opened are thrown away.
    void OpenBox();
    // The next line; nothing when nobody will answer: the end of input, or, when
    // closeAnswers, a close request (which stays for the dialog).
    std::optional<std::string> WaitBoxLine(bool closeAnswers);
    void CloseBox();

  private:
    void ReadLines();
    void ReadKeys();
    // False when a box opened meanwhile and the key was thrown away as typed ahead.
    bool Push(std::string line);
    void PushEnd();
    std::optional<std::string> PopLineLocked();
    // Keys: throws away what was typed ahead, read or not; on the reader's thread, so no key is
    // half-way between the terminal and the queue meanwhile.
    void DiscardTypedAheadLocked();
    void DrainWakeLocked();

    int fd_ = 0;
    bool keys_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    int closeRequests_ = 0;
    int suspendRequests_ = 0;
    bool ended_ = false;
    bool boxOpen_ = false;
    // Keys: a box asks the reader to throw away what was typed ahead, and waits until it has.
    int wake_[2] = {-1, -1};
    unsigned discardsAsked_ = 0;
    unsigned discardsDone_ = 0;
    bool readerEnded_ = false;
};

}  // namespace hx::console
