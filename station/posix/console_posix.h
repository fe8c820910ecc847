// The station's console on POSIX: UTF-8 on standard output; on a terminal the loggers' rows are
// redrawn in place below the lines.
#pragma once

#include <mutex>

#include "console.h"

namespace station {

class PosixConsole final : public Console {
  public:
    PosixConsole();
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
