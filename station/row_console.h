// The part of the station's console that both platforms share: lines go above, and on a terminal
// the rows of the loggers being written are redrawn in place below them. One lock keeps a line,
// a redraw and a record from interleaving.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "station/console.h"

namespace station {

class RowConsole : public Console {
  public:
    bool Terminal() const final { return terminal_; }
    void Line(const std::string& text, bool toErrorStream) final;
    void Rows(const std::vector<std::string>& rows) final;
    void Record(const std::string& line) final;

  protected:
    // terminal: standard output redraws rows in place.
    explicit RowConsole(bool terminal) : terminal_(terminal) {}
    // Writes text as it is; an output that is gone loses the text, never the run.
    virtual void Write(const std::string& text, bool toErrorStream) = 0;
    // A line or row as that stream shows it (a pipe or a terminal may want escapes).
    virtual std::string Shown(const std::string& text, bool toErrorStream) {
        (void)toErrorStream;
        return text;
    }

  private:
    void EraseRows();
    void DrawRows();

    const bool terminal_;
    std::mutex mutex_;
    std::vector<std::string> rows_;
    size_t drawn_ = 0;
};

}  // namespace station
