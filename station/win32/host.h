// The station's host on Windows. Its console: a console gets UTF-16 text, a pipe or a file UTF-8;
// on a console the rows are redrawn in place through the console's own calls (its screen
// buffer's size and cursor, read at every redraw, so a console made narrower is seen at once);
// elsewhere each state is a line. Its standard input, and the attached loggers as SetupAPI lists
// them.
#pragma once

#include "station/console.h"
#include "station/ports.h"

namespace station {

class Win32Console final : public RowConsole {
  public:
    Win32Console();

  private:
    void Write(const std::string& text, bool toErrorStream) override;
    bool ReadSize(TerminalSize* size) override;
    void EraseRows(size_t count) override;
    void DrawRowText(const std::string& text) override;
};

// Feeds standard input to lines until its end (StartInputReader's reader): characters from a
// console, bytes (UTF-8) from a pipe or a file.
void ReadStandardInput(LineSplitter& lines);

// With the calls and flags the library uses, so member i is the library's index i.
class Win32Ports final : public Ports {
  public:
    std::vector<std::string> List(int flavour) override;
};

}  // namespace station
