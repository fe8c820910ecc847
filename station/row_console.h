// The part of the station's console that both platforms share: lines go above, and on a terminal
// the rows of the loggers being written are redrawn in place below them. One lock keeps a line,
// a redraw and a record from interleaving.
//
// Rows hold: each is cut to one column less than the terminal's width (a row that filled the
// last column would wrap on some terminals), they are drawn with the terminal's wrapping off,
// and never more of them than the terminal has lines; so the lines a redraw erases are exactly
// the rows drawn before, and nothing stale is left, also after the terminal changed its size.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "station/console.h"

namespace station {

class RowConsole : public Console {
  public:
    bool Terminal() const final { return terminal_; }
    TerminalSize Size() final;
    void Line(const std::string& text, bool toErrorStream) final;
    void Lines(const std::vector<std::string>& texts, bool toErrorStream) final;
    void Rows(const std::vector<std::string>& rows) final;
    void Record(const std::string& line) final;
    // The terminal changed its size (SIGWINCH): it is read again before the next row is drawn.
    void Resized() { resized_ = true; }

  protected:
    // terminal: standard output redraws rows in place. pollSize: the size is read before every
    // redraw (a console that tells no change), not only after Resized().
    explicit RowConsole(bool terminal, bool pollSize = false)
        : terminal_(terminal), pollSize_(pollSize) {}
    // Writes text as it is; an output that is gone loses the text, never the run.
    virtual void Write(const std::string& text, bool toErrorStream) = 0;
    // A line or row as that stream shows it (a pipe or a terminal may want escapes).
    virtual std::string Shown(const std::string& text, bool toErrorStream) {
        (void)toErrorStream;
        return text;
    }
    // The terminal's size now; false when it cannot be read.
    virtual bool ReadSize(TerminalSize* size) {
        (void)size;
        return false;
    }
    // Removes the count rows drawn last: the cursor is at the start of the line below them, and
    // is left at the start of the first of them. A VT terminal: up, then erase to the end.
    virtual void EraseRows(size_t count);
    // Draws rows (each already cut to fit, with its line end) without wrapping. A VT terminal:
    // auto-wrap off for the rows, on again after them.
    virtual void DrawRowText(const std::string& text);

  private:
    void Erase();
    void Draw();
    TerminalSize SizeLocked();

    const bool terminal_;
    const bool pollSize_;
    std::mutex mutex_;
    std::vector<std::string> rows_;
    size_t drawn_ = 0;
    std::atomic<bool> resized_{true};
    TerminalSize size_;
    bool sizeChanged_ = false;
};

}  // namespace station
