// Standard output of the console front end: one event per line, UTF-8. On a terminal the
// progress bar is redrawn in place below the other lines and texts keep their line breaks; into
// a pipe every event is one plain line (format in README.md).
//
// The text is handed to a writer thread of its own, so no thread of the dialog ever waits for
// whoever reads the output: a pipe that nobody reads can stall neither a transfer nor the end of
// the program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ui/host.h"

namespace hx::console {

class Output {
  public:
    // fd: where the text goes (standard output); it is not closed.
    Output(bool terminal, int fd) : terminal_(terminal), fd_(fd) {}

    // Starts the writer thread; until then nothing is written. False when no thread could be
    // had.
    bool Start();

    // "key: value" with the value on one line.
    void Field(const std::string& key, const std::string& utf8Value);
    void Progress(int pos);
    // A message box's header and text, and the keys it takes.
    void Box(hx::MbButtons buttons, hx::MbIcon icon, const std::string& utf8Text);
    // A short hint for the person at a terminal; nothing into a pipe.
    void Hint(const std::string& text);
    // The last line: on a terminal the bar is not drawn again below it.
    void Last(const std::string& key, const std::string& utf8Value);

    // Waits until everything is written, for as long as the reader keeps taking text; gives up
    // once it has taken nothing for stall. True when all of it went out.
    bool Drain(std::chrono::milliseconds stall);

    // Text not yet written (queued, or taken by the writer) is bounded: beyond this, further
    // text is dropped until the reader catches up.
    static constexpr size_t kMaxPending = 1 << 20;

  private:
    void QueueLocked(const std::string& text);
    void ClearBarLocked();
    void DrawBarLocked();
    void WriteLoop();
    // Writes all of text, for as long as the reader takes its time; false when the output
    // failed for good.
    bool WriteAll(const std::string& text);

    const bool terminal_;
    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;   // queued for the writer
    bool writing_ = false;  // the writer holds text it has not yet written
    size_t held_ = 0;       // how much of the writer's text is not yet written
    bool broken_ = false;   // the output failed for good (closed pipe, hung-up terminal)
    uint64_t written_ = 0;  // bytes written so far
    bool barShown_ = false;
    int barPos_ = -1;
};

}  // namespace hx::console
