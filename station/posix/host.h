// The station's host on POSIX: its console (UTF-8 on standard output; on a terminal the loggers'
// rows are redrawn in place below the lines, cut to the terminal's width, read again on
// SIGWINCH), its standard input and the attached loggers as the stand-in shows them.
#pragma once

#include "station/console.h"
#include "station/ports.h"

namespace station {

class PosixConsole final : public RowConsole {
  public:
    PosixConsole();

  private:
    void Write(const std::string& text, bool toErrorStream) override;
    std::string Shown(const std::string& text, bool toErrorStream) override;
    bool ReadSize(TerminalSize* size) override;
};

// Feeds standard input to lines until its end (StartInputReader's reader).
void ReadStandardInput(LineSplitter& lines);

class PosixPorts final : public Ports {
  public:
    std::vector<std::string> List(int flavour) override;
};

}  // namespace station
