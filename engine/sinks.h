// Where one update's trace lines and its transfer's messages go. The dialog program sends its
// lines to the viewer's mailslot and shows its messages in boxes; a program that runs several
// updates at once gives each update sinks of its own, so nothing of one reaches another.
#pragma once

#include <cstdint>
#include <string>

namespace hx {

class TraceSink {
  public:
    virtual ~TraceSink() = default;
    // false: no line is wanted, and the engine does not even format one.
    virtual bool On() const { return true; }
    // One trace line of length UTF-16 characters: 1 taken, 0 lost. No engine step looks at it.
    virtual int Text(const char16_t* text, int32_t length) = 0;
};

// One line from a string.
int TraceTo(TraceSink& sink, const std::u16string& text);
// The bytes as "%02x " groups, 16 a line, then one line with the rest (empty when count is a
// multiple of 16): 1 when the sink is off, else the last line's result.
int TraceHexTo(TraceSink& sink, const unsigned char* data, int32_t count);

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // A warning with the string table's text textId; returns once it has been dealt with (the
    // dialog's box closed by the user).
    virtual void Warning(int textId) = 0;
};

}  // namespace hx
