// Reading a recording for the replay: the file, bounded, and what the updater's trace lines say
// about each exchange.
#include "sim/model/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/trace.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "sim/model/replay_run.h"

namespace {

using Answer = hxsim::RecordedExchange::Answer;

class Recorder {
  public:
    void Text(const std::u16string& text) {
        std::vector<uint8_t> record(hx::kTraceRecordSize);
        hx::BuildTraceRecord(record.data(), 1'700'000'000, text.data(),
                             static_cast<int32_t>(text.size()));
        bytes_.insert(bytes_.end(), record.begin(), record.end());
    }
    // A dump as the updater traces one: 16 bytes a line, then a line with the rest.
    void Dump(const std::vector<uint8_t>& data) {
        static const char16_t kDigits[] = u"0123456789abcdef";
        std::u16string line;
        for (size_t i = 0; i <= data.size(); ++i) {
            if (i == data.size() || (i % 16 == 0 && i != 0)) {
                Text(line);
                line.clear();
                if (i == data.size()) break;
            }
            line += kDigits[data[i] >> 4];
            line += kDigits[data[i] & 15];
            line += u' ';
        }
        if (data.size() % 16 == 0) Text(u"");
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Frame(uint8_t code, uint8_t number) {
    std::vector<uint8_t> f(64, 0);
    f[0] = code;
    f[2] = 6;
    f[6] = number;
    return f;
}

TEST(ParseRecording, ABlockAnswerTheUpdaterCouldNotReadIsLeftUnanswered) {
    struct Case {
        const char* what;
        std::u16string after;  // the trace line after the block's answer
        Answer answer;
    };
    const Case cases[] = {
        {"read", u"Write Complete(i=0)", Answer::Frame},
        {"receive error", hx::TableString(IDS_ERR_RECEIVE) + u"(i=0)", Answer::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        r.Text(u"USB Open(0)");
        r.Dump(Frame(0x58, 1));
        r.Dump(Frame(0x58, 1));
        r.Dump(Frame(0xD7, 100));
        r.Dump(std::vector<uint8_t>(128, 7));
        r.Dump(Frame(0xD7, 100));
        r.Text(c.after);
        hxsim::Recording recording;
        std::string error;
        ASSERT_TRUE(hxsim::ParseRecording(r.Bytes().data(), r.Bytes().size(), &recording, &error))
            << error;
        ASSERT_EQ(2u, recording.exchanges.size());
        EXPECT_EQ(Answer::Frame, recording.exchanges[0].answer);
        EXPECT_EQ(c.answer, recording.exchanges[1].answer);
    }
}

TEST(ReadAtMost, ReadsToTheEndButNeverPastTheLimit) {
    struct Case {
        const char* what;
        size_t actual;    // bytes the file holds when read
        size_t expected;  // its size when it was looked at
        size_t limit;
        bool failAt0;  // the first read fails
        bool ok;
        std::string error;
    };
    const Case cases[] = {
        {"empty", 0, 0, 10, false, true, ""},
        {"as expected, in several reads", 5000, 5000, 8000, false, true, ""},
        {"grew, still within the limit", 7000, 100, 7000, false, true, ""},
        {"grew past the limit", 7001, 100, 7000, false, false, "it has 7001 bytes, more than 7000"},
        {"endless", SIZE_MAX, 0, 1000, false, false, "it has 1001 bytes, more than 1000"},
        {"read error", 10, 10, 10, true, false, "broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t offset = 0;
        const hxsim::ReadSome read = [&](uint8_t* into, size_t room, std::string* why) {
            if (c.failAt0) {
                *why = "broken";
                return int64_t{-1};
            }
            // At most 1000 bytes a read, as a file system may give them.
            const size_t n = std::min({room, c.actual - offset, size_t{1000}});
            for (size_t i = 0; i < n; ++i) into[i] = static_cast<uint8_t>(offset + i);
            offset += n;
            return static_cast<int64_t>(n);
        };
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(c.ok, hxsim::ReadAtMost(read, c.expected, c.limit, &bytes, &error));
        EXPECT_EQ(c.error, error);
        if (c.ok) {
            ASSERT_EQ(c.actual, bytes.size());
            for (size_t i = 0; i < bytes.size(); ++i)
                ASSERT_EQ(static_cast<uint8_t>(i), bytes[i]) << i;
        } else {
            EXPECT_TRUE(bytes.empty());
            EXPECT_LE(offset, c.limit + 1);  // never read on past the bound
        }
    }
}

}  // namespace
