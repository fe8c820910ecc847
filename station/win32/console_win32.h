// The station's console on Windows: a console gets UTF-16 text; a pipe or a file UTF-8. Rows are
// redrawn in place on a console that takes VT sequences; elsewhere each state is a line.
#pragma once

#include "station/row_console.h"

namespace station {

class Win32Console final : public RowConsole {
  public:
    Win32Console();

  private:
    void Write(const std::string& text, bool toErrorStream) override;
};

// Reads standard input line by line into the queue until its end, on a thread of its own:
// characters from a console, bytes (UTF-8) from a pipe or a file.
bool StartInputReader(InputQueue& input);

}  // namespace station
