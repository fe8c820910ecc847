// Traces laid out as the updater writes them, followed by the viewer: its lines per exchange and
// its summary of each update.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/frames.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "tracescope/view.h"

namespace tracescope {
namespace {

// Builds a trace as the engine traces an update: texts and dumps of 16 bytes a line.
class TraceBuilder {
  public:
    // Time starts at this millisecond value and moves only through Wait, so records added between
    // two waits share one time. The default is a whole second.
    explicit TraceBuilder(int64_t startMs = 1'800'000'000'000) : ms_(startMs) {}

    TraceBuilder& Wait(int64_t ms) {
        ms_ += ms;
        return *this;
    }
    TraceBuilder& Text(const std::u16string& text) {
        Add(u"KPKN-63Update", text);
        return *this;
    }
    // Uses a source name other than the updater's; the viewer counts such records in a note
    // instead of decoding them.
    TraceBuilder& Foreign(const std::u16string& text) {
        Add(u"Other Tool", text);
        return *this;
    }
    // Writes 16 bytes to a record, then one more record with what is left, even when nothing is.
    // So 64 bytes give 4 lines and an empty text, 5 records, and 128 bytes give 9. Tests that cut
    // a trace by record count rely on these numbers.
    TraceBuilder& Dump(const uint8_t* bytes, size_t count) {
        std::u16string line;
        for (size_t i = 0; i < count; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
            for (const char* c = hex; *c != 0; ++c) line.push_back(static_cast<char16_t>(*c));
            if ((i + 1) % 16 == 0) {
                Text(line);
                line.clear();
            }
        }
        return Text(line);
    }

    // A probe of logger index that answers with model (or status when not 6).
    TraceBuilder& Probe(int index, int model, int status = 6) {
        Text(u"USB Open(" + U(index) + u")");
        std::array<uint8_t, 64> cmd{};
        hx::BuildProbeCmd(cmd.data());
        Dump(cmd.data(), 64).Wait(100);
        std::array<uint8_t, 64> rsp{};
        // Byte 2 carries the status, byte 6 the number the viewer prints as no=1, and byte 14 the
        // model shifted left by one: 26 is stored as 52.
        rsp[0] = 0x58;
        rsp[2] = static_cast<uint8_t>(status);
        rsp[6] = 1;
        rsp[14] = static_cast<uint8_t>(model << 1);
        Dump(rsp.data(), 64).Text(u"USB Close(" + U(index) + u")");
        // Only an acknowledged probe gets a verdict text: models 26 and 27 raise the running
        // count, other models are turned down. With another status, such as 9, neither text is
        // written.
        if (status == 6 && (model == 26 || model == 27)) {
            Text(u"Detect KP/KN-63 Count=" + U(++targets_));
        } else if (status == 6) {
            Text(u"This is not KP/KN-63");
        }
        return *this;
    }

    // Block i of an image of total blocks: the command, the block, and the answer after
    // answerMs (status and error code as given; status < 0: nothing was read).
    TraceBuilder& Block(int i, int total, int64_t answerMs, int status = 6, int error = 0) {
        std::array<uint8_t, 128> block{};
        for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<uint8_t>(k * 3 + i);
        std::array<uint8_t, 64> cmd{};
        hx::WriteCmdParams p;
        p.valX = 0x8000;
        p.imageLength = total * 128;
        p.totalBlocks = total;
        hx::BuildWriteCmdFrom(cmd.data(), i, block.data(), p);
        Dump(cmd.data(), 64).Dump(block.data(), 128).Wait(answerMs);
        std::array<uint8_t, 64> rsp{};
        // A negative status leaves all 64 bytes zero, which stands for an answer that could not be
        // read. Otherwise the answer repeats bytes 6 and 7 of the command, so that both lines show
        // the same number.
        if (status >= 0) {
            rsp[0] = 0xD7;
            rsp[2] = static_cast<uint8_t>(status);
            rsp[6] = cmd[6];
            rsp[7] = cmd[7];
            rsp[12] = static_cast<uint8_t>(error);
        }
        Dump(rsp.data(), 64);
        // Status 6 alone is not enough: with an error code set the completion text is left out,
        // and the caller adds the failure text through Failed.
        if (status == 6 && error == 0) Text(u"Write Complete(i=" + U(i) + u")");
        return *this;
    }
    TraceBuilder& Blocks(int from, int to, int total, int64_t answerMs) {
        // Block 0 takes 2000 ms whatever answerMs says, and the range excludes to. Blocks(0, 3, 3,
        // 21) therefore gives answers after 2000, 21 and 21 ms.
        for (int i = from; i < to; ++i) Block(i, total, i == 0 ? 2000 : answerMs);
        return *this;
    }
    TraceBuilder& Failed(int textId, int i) {
        return Text(hx::TableString(textId) + u"(i=" + U(i) + u")");
    }
    TraceBuilder& Restart() {
        Text(u"CPU Reset Start").Wait(500).Text(u"USB Open");
        std::array<uint8_t, 64> cmd{};
        hx::BuildRestartCmd(cmd.data());
        return Dump(cmd.data(), 64).Wait(100).Text(u"USB Close");
    }

    // The viewer's output for the trace cut after keep records (all by default).
    std::vector<std::string> View(size_t keep = SIZE_MAX, int64_t kitImage = -1) const {
        // Each call runs a fresh TraceView, so one builder can be viewed again after a different
        // cut or after more records were added.
        TraceView view(false, true, nullptr);
        // Given before the first record; -1 leaves the image length unset, and the summary may
        // then report an unknown total.
        if (kitImage >= 0) view.SetKitImageLength(kitImage);
        std::vector<std::string> out;
        for (size_t k = 0; k < records_.size() && k < keep; ++k) {
            view.Record(records_[k], times_[k], &out);
        }
        // Finish closes an update that the trace leaves open, so a trace that was cut still ends
        // in a summary.
        view.Finish(&out);
        return out;
    }
    size_t Records() const { return records_.size(); }

  private:
    static std::u16string U(long n) {
        std::u16string s;
        for (const char c : std::to_string(n)) s.push_back(static_cast<char16_t>(c));
        return s;
    }
    void Add(const std::u16string& source, const std::u16string& text) {
        hx::TraceRecord r;
        // Records hold whole seconds only; the full milliseconds go to the parallel times_ vector,
        // which must keep one entry per record because View reads both by the same index.
        r.timeStamp = ms_ / 1000;
        r.source = source;
        r.message = text;
        records_.push_back(r);
        times_.push_back(ms_);
    }
    int64_t ms_;
    int targets_ = 0;
    std::vector<hx::TraceRecord> records_;
    std::vector<int64_t> times_;
};

// The summary lines (from "== summary" on) of the n-th update in out.
std::vector<std::string> Summary(const std::vector<std::string>& out, int n = 1) {
    // Decoded lines of the next update follow this summary before the next heading appears, which
    // is why they have to be filtered out and not just cut off. With fewer than n summaries the
    // result is empty.
    std::vector<std::string> lines;
    int seen = 0;
    for (const std::string& line : out) {
        if (line.rfind("== summary", 0) == 0) ++seen;
        // Decoded lines start with their right-aligned time; summary lines do not.
        if (seen == n && !line.empty() && line[0] != ' ') lines.push_back(line);
        if (seen > n) break;
    }
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

struct Case {
    const char* name;
    TraceBuilder trace;
    int64_t kitImage;
    std::vector<std::string> says;  // each found in the first update's summary
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    // Blocks 1 and 2 each take 21 ms, 1 ms over a pause of 20, which makes 2 ms in all. Of the
    // equal times the earlier block is named as slowest, and the first block's 2000 ms is reported
    // apart.
    cases.push_back(
        {"success",
         TraceBuilder().Probe(0, 26).Blocks(0, 3, 3, 21).Restart(),
         -1,
         {"probe: logger 0 model 26, a KP/KN-63 (1 KP/KN-63 found)", "blocks acknowledged: 3 of 3",
          "result: code 0 (success)",
          "exchange times: first 2000 ms, median 21 ms, slowest block 1 21 ms",
          "beyond the protocol's pauses: 2 ms in all, most at block 1 (1 ms)", "restart: sent"}});
    // Blocks 0 to 2 are acknowledged and block 3 is refused with status 9. The update ends early
    // and no kit length is given, so the total stays unknown.
    cases.push_back({"recording at block 3",
                     TraceBuilder()
                         .Probe(0, 26)
                         .Blocks(0, 3, 8, 20)
                         .Block(3, 8, 20, 9)
                         .Failed(IDS_ERR_RECORDING, 3),
                     -1,
                     {"blocks acknowledged: 3 of an unknown total",
                      "result: code -104 (記録中: the logger is recording)",
                      "stopped: at block 3, status 9 (recording)"}});
    // Stops answering at block 100 of 300: with the kit's image known, the total is too.
    cases.push_back({"no answer at block 100 of 300",
                     TraceBuilder()
                         .Probe(0, 27)
                         .Blocks(0, 100, 300, 20)
                         .Block(100, 300, 3000, -1)
                         .Failed(IDS_ERR_RECEIVE, 100),
                     300 * 128,
                     {"blocks acknowledged: 100 of 300",
                      "result: code -3 (受信エラー: no answer could be read)",
                      "stopped: at block 100, no answer", "slowest block 100 3000 ms",
                      "most at block 100 (2980 ms)"}});
    cases.push_back({"unplugged mid-transfer",
                     TraceBuilder().Probe(0, 26).Blocks(0, 2, 8, 20).Failed(IDS_ERR_HEADER_SEND, 2),
                     -1,
                     {"blocks acknowledged: 2 of", "result: code -1 (ヘッダー送信エラー",
                      "stopped: at block 2, the command frame was not written"}});
    cases.push_back(
        {"error code",
         TraceBuilder().Probe(0, 26).Block(0, 2, 2000, 6, 5).Failed(IDS_ERR_CODE_RECEIVED, 0),
         -1,
         {"result: code -4", "stopped: at block 0, error code 5"}});
    cases.push_back({"another model beside the target",
                     TraceBuilder().Probe(0, 30).Probe(1, 27).Blocks(0, 1, 1, 20).Restart(),
                     -1,
                     {"logger 0 model 30, not a KP/KN-63; logger 1 model 27, a KP/KN-63",
                      "blocks acknowledged: 1 of 1"}});
    // Model 26 with status 9 is not counted, so the update has no target and the summary explains
    // why no block follows.
    cases.push_back({"the only logger is recording",
                     TraceBuilder().Probe(0, 26, 9),
                     -1,
                     {"logger 0 status 9 (recording): not counted (0 KP/KN-63 found)",
                      "transfer: not started (the update needs exactly one KP/KN-63)"}});
    cases.push_back({"records of another program",
                     TraceBuilder().Foreign(u"hello").Probe(0, 26),
                     -1,
                     {"note: 1 record(s) of other programs were passed over"}});
    return cases;
}

TEST(TraceView, SummarisesEachKindOfUpdate) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> out = c.trace.View(SIZE_MAX, c.kitImage);
        const std::vector<std::string> summary = Summary(out);
        for (const std::string& says : c.says) {
            EXPECT_TRUE(Has(summary, says)) << says << "\n" << Joined(out);
        }
    }
}

TEST(TraceView, AFailureLineNamesTheCodeTheUserSaw) {
    const std::vector<std::string> out = TraceBuilder()
                                             .Probe(0, 26)
                                             .Blocks(0, 3, 8, 20)
                                             .Block(3, 8, 20, 9)
                                             .Failed(IDS_ERR_RECORDING, 3)
                                             .View();
    EXPECT_TRUE(Has(out,
                    "記録中(i=3)  => code -104 (the logger is recording), status 9 "
                    "(recording), at block 3"))
        << Joined(out);
    // One line per exchange: no dump line is shown.
    EXPECT_FALSE(Has(out, " 00 00 00 ")) << Joined(out);
    // Block 3 starts 3 * 128 = 0x180 bytes past the 0x8000 set in Block, which gives 0x8180, and
    // its number is the block plus 100. The answer carries the same number, 103.
    EXPECT_TRUE(Has(out, "-> write-block block 3 no=103 address=0x00008180 length=128"));
    EXPECT_TRUE(Has(out, "<- write-block no=103 status=9 (recording) error=0"));
}

TEST(TraceView, ATraceCutOffMidBlockOrMidProbeIsToldAndStillSummarised) {
    TraceBuilder full;
    full.Probe(0, 26).Blocks(0, 2, 4, 20);
    const size_t afterBlocks = full.Records();
    full.Block(2, 4, 20);
    // The command of block 2 and 3 lines of its data block.
    const std::vector<std::string> midBlock = full.View(afterBlocks + 5 + 3);
    EXPECT_TRUE(Has(midBlock, "breaks off at the end: the recording is cut off"))
        << Joined(midBlock);
    EXPECT_TRUE(Has(midBlock, "-> write-block block 2 no=102")) << Joined(midBlock);
    EXPECT_TRUE(Has(Summary(midBlock), "blocks acknowledged: 2 of an unknown total"));
    EXPECT_TRUE(Has(Summary(midBlock), "result: not in the trace"));
    // The complete command names block 2, but no answer and no result text survive the cut, so it
    // is reported as sent and is not among the two acknowledged.
    EXPECT_TRUE(Has(Summary(midBlock), "stopped: after block 2 was sent, with no result traced"));

    // "USB Open(0)" and the probe frame: the answer never came.
    const std::vector<std::string> midProbe = TraceBuilder().Probe(0, 26).View(1 + 5);
    EXPECT_TRUE(Has(Summary(midProbe), "probe: logger 0 opened, no answer traced"))
        << Joined(midProbe);
}

TEST(TraceView, TwoUpdatesInOneTraceGetASummaryEach) {
    // The first update ends in a failure text without a restart, and the next probe begins the
    // second; each must keep its own counts and result.
    TraceBuilder t;
    t.Probe(0, 26).Blocks(0, 2, 4, 20).Block(2, 4, 20, 15).Failed(IDS_ERR_NOT_ACCEPTED, 2);
    t.Wait(5000).Probe(0, 26).Blocks(0, 4, 4, 20).Restart();
    const std::vector<std::string> out = t.View();
    EXPECT_TRUE(Has(Summary(out, 1), "result: code -105")) << Joined(out);
    EXPECT_TRUE(Has(Summary(out, 1), "stopped: at block 2, status 15 (not accepted)"));
    EXPECT_TRUE(Has(Summary(out, 2), "== summary of update 2"));
    EXPECT_TRUE(Has(Summary(out, 2), "blocks acknowledged: 4 of 4"));
    EXPECT_TRUE(Has(Summary(out, 2), "result: code 0 (success)"));
}

TEST(TraceView, TimesAreMillisecondsFromTheFirstRecordBesideTheRecordsSeconds) {
    // The start lies 250 ms into a second. The left column still begins at 0 because it counts
    // from the first record, while the clock shows the record's whole seconds.
    const std::vector<std::string> out = TraceBuilder(1'800'000'000'250).Probe(0, 26).View();
    // 1800000000 s is 2027-01-15 08:00:00 UTC; the answer came 100 ms after the command.
    EXPECT_EQ(out[0], "        0 ms 08:00:00    USB Open(0)");
    EXPECT_EQ(out[1], "        0 ms 08:00:00 -> probe no=1");
    EXPECT_EQ(out[2],
              "      100 ms 08:00:00 <- probe no=1 status=6 (acknowledged) model=26 "
              "(KP/KN-63)");
}

TEST(TraceView, TextThatIsNoValidUtf16IsShownEscapedAndNoted) {
    TraceBuilder t;
    // 0xD800 needs a low half after it and gets an escape character instead. The note counts
    // records from 1.
    t.Text(std::u16string(u"USB Open(0)") + char16_t{0xD800} + u"\x1b[2J");
    const std::vector<std::string> out = t.View();
    EXPECT_TRUE(Has(out, "\\x1b[2J  [record 1: text that is not valid UTF-16]")) << Joined(out);
    EXPECT_TRUE(Has(out, "note: record 1 holds text that is not valid UTF-16")) << Joined(out);
}

TEST(TraceView, ASummaryKeepsBoundedNotesWhateverTheTrace) {
    TraceBuilder t;
    t.Probe(0, 26);
    // 0xDC00 is a low half with no high half before it, so each of these 30 texts calls for a
    // note.
    for (int i = 0; i < 30; ++i) t.Text(std::u16string(u"odd ") + char16_t{0xDC00});
    // Loggers the slot table cannot hold are not kept either.
    for (int i = 0; i < 150; ++i) {
        // Writes the digits of i lowest first, always three of them: 12 becomes 210 and 149
        // becomes 941. No two values of i share a number.
        t.Text(u"USB Open Error(" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
               std::u16string(1, static_cast<char16_t>(u'0' + i / 10 % 10)) +
               std::u16string(1, static_cast<char16_t>(u'0' + i / 100)) + u")");
    }
    const std::vector<std::string> s = Summary(t.View());
    const auto notes = std::count_if(s.begin(), s.end(), [](const std::string& l) {
        return l.find("holds text that is not valid UTF-16") != std::string::npos;
    });
    EXPECT_EQ(notes, static_cast<long>(kMaxNotes));
    // 30 notes less the 10 reported as left over is 20, so this text depends on kMaxNotes having
    // that value.
    EXPECT_TRUE(Has(s, "note: and 10 more notes")) << Joined(s);
    const std::string probe = *std::find_if(
        s.begin(), s.end(), [](const std::string& l) { return l.rfind("probe: ", 0) == 0; });
    // 99 separators mean 100 loggers listed, although 150 open errors were traced after the first
    // probe.
    EXPECT_EQ(std::count(probe.begin(), probe.end(), ';'), 99) << probe;
}

}  // namespace
}  // namespace tracescope
