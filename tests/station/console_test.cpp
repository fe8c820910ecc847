// Standard input into lines: bytes from a pipe, and a console's UTF-16 reads decoded first.
#include "station/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

// Every item the queue holds, "<end>" for the end of input.
std::vector<std::string> Drain(InputQueue& queue) {
    // Stops at the end item or when the queue has nothing ready, so a missing end shows as a list
    // without "<end>" and not as a hang.
    std::vector<std::string> out;
    InputQueue::Item item;
    while (queue.TryPop(&item)) {
        out.push_back(item.end ? "<end>" : item.line);
        if (item.end) break;
    }
    return out;
}

TEST(LineSplitterTest, CutsTrimsAndDropsOverlongLines) {
    // One byte over the limit, so the whole line is dropped and the next one still arrives. The
    // case with exactly kMaxLine bytes shows that the limit itself is allowed.
    const std::string overlong(LineSplitter::kMaxLine + 1, 'x');
    const struct {
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    } cases[] = {
        {{"\n"}, {"", "<end>"}},
        {{"y\r\n", "q\n"}, {"y", "q", "<end>"}},
        {{" y", "es \t\r", "\n"}, {"yes", "<end>"}},
        {{"last line without a feed"}, {"last line without a feed", "<end>"}},
        {{overlong + "\n", "q\n"}, {"q", "<end>"}},
        {{std::string(LineSplitter::kMaxLine, 'x') + "\n"},
         {std::string(LineSplitter::kMaxLine, 'x'), "<end>"}},
        {{}, {"<end>"}},
    };
    for (const auto& c : cases) {
        InputQueue queue;
        LineSplitter lines(queue);
        // Each read is fed on its own, so a line may be spread over several: " y", "es \t\r" and
        // "\n" join up before trimming and give "yes".
        for (const std::string& r : c.reads) lines.Feed(r.data(), r.size());
        // Passes on a last line that had no line feed, then queues the end. After a finished line
        // it adds no empty one.
        lines.End();
        EXPECT_EQ(c.lines, Drain(queue)) << (c.reads.empty() ? "" : c.reads[0].substr(0, 20));
    }
}

TEST(ConsoleDecoderTest, ReadsBecomeUtf8Lines) {
    const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
    const struct {
        const char* name;
        std::vector<std::u16string> reads;
        std::vector<std::string> lines;
    } cases[] = {
        {"ascii", {u"y\r\n"}, {"y", "<end>"}},
        {"japanese", {u"\u306F\u3044\r\n"}, {"\xE3\x81\xAF\xE3\x81\x84", "<end>"}},
        {"pair in one read", {u"\xD83D\xDE00\r\n"}, {face, "<end>"}},
        {"pair cut between reads", {u"a\xD83D", u"\xDE00\r\n"}, {"a" + face, "<end>"}},
        {"lone high surrogate",
         {u"\xD83D", u"b\r\n"},
         {"\xEF\xBF\xBD"
          "b",
          "<end>"}},
        {"lone low surrogate", {u"\xDE00\r\n"}, {"\xEF\xBF\xBD", "<end>"}},
        {"ctrl-z ends at a line start", {u"\r\n", u"\x1A\r\n", u"q\r\n"}, {"", "<end>"}},
        {"ctrl-z after a line in one read", {u"y\r\n\x1Aq\r\n"}, {"y", "<end>"}},
        {"ctrl-z inside a line is text", {u"a\x1A\r\n"}, {"a\x1A", "<end>"}},
    };
    for (const auto& c : cases) {
        InputQueue queue;
        LineSplitter lines(queue);
        // One decoder for all reads of a case, because it holds a high surrogate back until the
        // next read: D83D, then DE00, gives the four bytes of face.
        ConsoleDecoder decoder;
        for (const std::u16string& r : c.reads) {
            std::string utf8;
            const bool more = decoder.Decode(r.data(), r.size(), &utf8);
            // Fed before more is looked at: when Ctrl-Z follows a line in the same read, Decode
            // returns false but "y" is still in utf8 and must not be lost.
            lines.Feed(utf8.data(), utf8.size());
            if (!more) break;
        }
        lines.End();
        EXPECT_EQ(c.lines, Drain(queue)) << c.name;
    }
}

}  // namespace
}  // namespace station
