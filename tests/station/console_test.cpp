// Standard input into lines.
#include "console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

// Every item the queue holds, "<end>" for the end of input.
std::vector<std::string> Drain(InputQueue& queue) {
    std::vector<std::string> out;
    InputQueue::Item item;
    while (queue.TryPop(&item)) {
        out.push_back(item.end ? "<end>" : item.line);
        if (item.end) break;
    }
    return out;
}

TEST(LineSplitterTest, CutsTrimsAndDropsOverlongLines) {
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
        for (const std::string& r : c.reads) lines.Feed(r.data(), r.size());
        lines.End();
        EXPECT_EQ(c.lines, Drain(queue)) << (c.reads.empty() ? "" : c.reads[0].substr(0, 20));
    }
}

}  // namespace
}  // namespace station
