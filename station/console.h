// The station's output and input, as the platform host provides them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace station {

// A terminal's size in character cells.
struct TerminalSize {
    int columns = 80;
    int lines = 24;
};

// Output. Texts are UTF-8; the host converts them for the platform (UTF-16 on a Windows console).
class Console {
  public:
    virtual ~Console() = default;
    // Standard output is a terminal: rows can be redrawn in place.
    virtual bool Terminal() const = 0;
    // The terminal's size as it is now (read again whenever it changes); 80 x 24 elsewhere.
    virtual TerminalSize Size() = 0;
    // A line for people, on standard output (or the error stream with --json).
    virtual void Line(const std::string& text, bool toErrorStream) = 0;
    // Several lines at once: on a terminal the rows are redrawn once, below all of them.
    virtual void Lines(const std::vector<std::string>& texts, bool toErrorStream) = 0;
    // The live rows of the loggers being written; a terminal redraws them in place below the
    // lines, nothing else shows them. An empty set removes them. A row never wraps: what does not
    // fit the terminal's width is cut, and rows beyond its height are left out.
    virtual void Rows(const std::vector<std::string>& rows) = 0;
    // One record line, on standard output (--json).
    virtual void Record(const std::string& line) = 0;
};

// The part of the station's console that both platforms share: lines go above, and on a terminal
// the rows of the loggers being written are redrawn in place below them. One lock keeps a line,
// a redraw and a record from interleaving.
//
// Rows hold: each is cut to one column less than the terminal's width (a row that filled the
// last column would wrap on some terminals), they are drawn with the terminal's wrapping off,
// and never more of them than the terminal has lines; so the lines a redraw erases are exactly
// the rows drawn before, and nothing stale is left, also after the terminal changed its size.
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

// Input lines, as a reader thread takes them; the end of input is a line of its own.
class InputQueue {
  public:
    struct Item {
        bool end = false;
        std::string line;
    };
    void Push(Item item);
    // The next item, if any has come.
    bool TryPop(Item* item);
    // Waits for the next item (the consent question).
    Item Pop();
    // Waits up to ms (real time) for an item pushed after the one counted in *seen, and then
    // counts it there; false when none came.
    bool WaitPush(uint64_t* seen, unsigned ms);

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> items_;
    uint64_t pushed_ = 0;
};

// Standard input cut into lines for the queue. A line feed ends a line; blanks and carriage
// returns around it go; a line longer than kMaxLine bytes is no command and is dropped whole.
class LineSplitter {
  public:
    static constexpr size_t kMaxLine = 4096;
    explicit LineSplitter(InputQueue& queue) : queue_(queue) {}
    void Feed(const char* data, size_t size);
    // The end of input: a last line without its line feed, then the end.
    void End();

  private:
    InputQueue& queue_;
    std::string line_;
    bool tooLong_ = false;
};

// Starts the thread that reads standard input: readLines feeds lines until the input ends, then
// the end is queued. false when the thread could not be started.
bool StartInputReader(InputQueue& input, void (*readLines)(LineSplitter&));

// A console's character reads (UTF-16) as UTF-8 bytes for a LineSplitter. A surrogate pair cut
// between two reads is joined, a lone surrogate becomes U+FFFD, and Ctrl-Z at the start of a
// line is the console's end of input.
class ConsoleDecoder {
  public:
    // Appends the text of units to utf8; false once the end of input was typed (what follows
    // it in units is not taken).
    bool Decode(const char16_t* units, size_t count, std::string* utf8);

  private:
    char16_t high_ = 0;  // a high surrogate that ended the previous read
    bool lineStart_ = true;
};

}  // namespace station
