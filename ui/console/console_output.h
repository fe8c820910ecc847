// Standard output of the console front end: one event per line, UTF-8, flushed line by line.
// On a terminal the progress bar is redrawn in place below the other lines and texts keep their
// line breaks; into a pipe every event is one plain line (format in README.md).
#pragma once

#include <mutex>
#include <string>

#include "engine/system.h"

namespace hxconsole {

class Output {
  public:
    explicit Output(bool terminal) : terminal_(terminal) {}

    // "key: value" with the value on one line.
    void Field(const std::string& key, const std::string& utf8Value);
    void Progress(int pos);
    // A message box's header and text, and the keys it takes.
    void Box(hx::MbButtons buttons, hx::MbIcon icon, const std::string& utf8Text);
    // A short hint for the person at a terminal; nothing into a pipe.
    void Hint(const std::string& text);
    // The last line: on a terminal the bar is not drawn again below it.
    void Last(const std::string& key, const std::string& utf8Value);

  private:
    void WriteLocked(const std::string& text);
    void ClearBarLocked();
    void DrawBarLocked();

    const bool terminal_;
    std::mutex mutex_;
    bool barShown_ = false;
    int barPos_ = -1;
};

}  // namespace hxconsole
