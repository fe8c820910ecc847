// The station's console on Windows: a console gets UTF-16 text; a pipe or a file UTF-8. Rows are
// redrawn in place on a console that takes VT sequences; elsewhere each state is a line.
#pragma once

#include <mutex>

#include "console.h"

namespace station {

class Win32Console final : public Console {
  public:
    Win32Console();
    bool Terminal() const override { return terminal_; }
    void Line(const std::string& text, bool toErrorStream) override;
    void Rows(const std::vector<std::string>& rows) override;
    void Record(const std::string& line) override;

  private:
    void EraseRows();
    void DrawRows();
    std::mutex mutex_;
    bool terminal_;
    std::vector<std::string> rows_;
    size_t drawn_ = 0;
};

// Reads standard input line by line into the queue until its end, on a thread of its own.
void StartInputReader(InputQueue& input);

}  // namespace station
