// Standard input of the console front end, read on a thread of its own, and the close requests
// that signals make. The dialog (UI thread) and message boxes (any thread) take from here.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace hxconsole {

struct InputEvent {
    enum class Kind { Line, End, Close };
    Kind kind = Kind::Line;
    std::string text;  // Line only
};

class InputQueue {
  public:
    // Starts the reader. keys: standard input is a terminal in raw mode, so every keypress is a
    // line of its own (Enter an empty line, Esc one ESC character, Ctrl-D the end of input).
    void Start(bool keys);

    // From the signal thread.
    void PostClose();

    // The dialog while idle: waits for a close request, a line, or the end of input (which is
    // not used up: it answers every later wait too).
    InputEvent WaitForDialog();
    // The wait loop of an update: the next close request or line, if any and no box is open.
    std::optional<InputEvent> PollWhileBusy();

    // A message box takes the next line; nothing else reads lines while it is open. Boxes from
    // two threads take turns. Close requests wait for the dialog.
    void OpenBox();
    // The next line, or nothing at the end of input.
    std::optional<std::string> WaitBoxLine();
    void CloseBox();

  private:
    void ReadLines();
    void ReadKeys();
    void Push(std::string line);
    void PushEnd();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    int closeRequests_ = 0;
    bool ended_ = false;
    bool boxOpen_ = false;
};

}  // namespace hxconsole
