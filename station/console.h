// The station's output and input, as the platform host provides them.
#pragma once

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
