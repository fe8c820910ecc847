/*
 * Follows a trace item by item and gathers what it tells about each update. Take sends text to
 * TextItem and sorts dumps by size and by expect_, which steps from a command frame to its data
 * block, if it has one, and then to the answer that Response decodes. Begin opens an update in
 * current_, and End moves it to done_, where TakeSummary fetches it. Finish must come after the
 * last item, so that a command still waiting for its block is shown and an open update is closed.
 * SummaryLines then puts a finished summary into words.
 */
#include "tracescope/session.h"

#include <algorithm>
#include <utility>

#include "formats/frame_layout.h"
#include "tracescope/frames.h"
#include "tracescope/record.h"

namespace tracescope {
namespace {

bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// "Detect KP/KN-63 Count=N": N, or -1.
long Count(const std::u16string& m) {
    const std::u16string prefix = u"Detect KP/KN-63 Count=";
    if (!StartsWith(m, prefix) || m.size() == prefix.size()) return -1;
    long n = 0;
    for (size_t i = prefix.size(); i < m.size(); ++i) {
        // The limit is tested before the multiplication, so n stays at or below 1000000009 and
        // fits a 32-bit long, and also the int that TextItem stores it in.
        if (m[i] < u'0' || m[i] > u'9' || n > 100000000) return -1;
        n = n * 10 + (m[i] - u'0');
    }
    return n;
}

// A line "TEXT(i=N)" whose TEXT is one of the transfer's failure texts.
const hx::FailureEntry* ResultLine(const std::u16string& m, long* block) {
    // The last "(i=" is taken, so the failure text itself may contain one. *block is written only
    // when the text is known; otherwise the caller's value stays as it was.
    const size_t at = m.rfind(u"(i=");
    if (at == std::u16string::npos) return nullptr;
    const long n = hx::TraceLineNumber(m.substr(at), u"(i=");
    if (n < 0) return nullptr;
    const hx::FailureEntry* r = hx::FailureOfTraceText(m.substr(0, at));
    if (r != nullptr) *block = n;
    return r;
}

// A high surrogate must be followed at once by a low one, and a low one may not stand alone. D83D
// DE00 passes; D83D at the end of the text fails.
bool ValidUtf16(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Response takes a frame of nothing but zeros to mean that no answer was read.
bool AllZero(const std::vector<uint8_t>& b) {
    return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
}

std::string Shown(const std::u16string& text) {
    return PrintableText(text, false);
}

}  // namespace

// Beyond kMaxNotes the words are dropped and only counted, so a badly damaged trace cannot make
// the summary grow without limit.
void Session::Note(std::string words) {
    if (current_.notes.size() < kMaxNotes) {
        current_.notes.push_back(std::move(words));
    } else {
        ++current_.notesLeftOut;
    }
}

// A later outcome replaces the earlier one for the same logger: "opened, no answer traced" stands
// only until an answer or an error line says more.
void Session::Probed(long index, std::string outcome) {
    // The library has 100 slots: a trace naming more loggers is no probe of real ones.
    if (current_.probe.size() < 100 || current_.probe.count(index) != 0) {
        current_.probe[index] = std::move(outcome);
    }
}

int64_t ProtocolPauseMs(long block) {
    return block == 0 ? hx::kFirstBlockPauseMs : hx::kBlockPauseMs;
}

void Session::Line(int64_t ms, int64_t seconds, std::string text, std::vector<DecodedLine>* lines) {
    lines->push_back({ms, seconds, std::move(text)});
}

// Does nothing while an update is open, so Take can call it for each item that may be the first.
// It must run before the item is interpreted, because it resets the state that the item then
// changes.
void Session::Begin(const hx::TraceItem& item, int64_t ms) {
    if (open_) return;
    open_ = true;
    current_ = UpdateSummary{};
    current_.number = ++updates_;
    current_.firstRecord = item.record;
    current_.startMs = ms;
    current_.startSeconds = item.timeStamp;
    current_.msTimes = ms >= 0;
    // Without a kit length the total stays -1 until a last write frame supplies the image length.
    if (kitImageLength_ >= 0)
        current_.total = static_cast<long>(hx::BlockCount(static_cast<uint64_t>(kitImageLength_)));
    expect_ = Expect::Command;
    nextBlock_ = 0;
    probing_ = -1;
    restarting_ = false;
    lastAnswer_.clear();
}

bool Session::End() {
    if (!open_) return false;
    open_ = false;
    // The note has to be added before current_ is moved away. Foreign records that came between
    // two updates are counted here too, for the later one.
    if (foreign_ != 0) {
        Note(std::to_string(foreign_) + " record(s) of other programs were passed over");
        foreign_ = 0;
    }
    done_ = std::move(current_);
    current_ = UpdateSummary{};
    return true;
}

// The next End overwrites done_, so the summary must be fetched after each true from Take or
// Finish, before more items are fed in. One call of Take ends at most one update.
UpdateSummary Session::TakeSummary() {
    return std::move(done_);
}

// Shows the stored command with the time of its own frame, not that of the item being handled. A
// null block means that the command has no data block or that none was traced.
void Session::CommandDone(const uint8_t* block, std::vector<DecodedLine>* lines) {
    Line(commandMs_, commandSeconds_, DescribeCommand(command_.data(), block, commandBlock_),
         lines);
}

void Session::Response(const hx::TraceItem& item, int64_t ms, std::vector<DecodedLine>* lines) {
    expect_ = Expect::Command;
    const uint8_t code = command_[0];
    if (code == hx::kCmdWriteBlock && commandBlock_ >= 0) {
        BlockTime t;
        t.block = commandBlock_;
        // The millisecond clock is used only when both ends of the exchange have it. Otherwise the
        // record stamps serve: a command at second 100 and an answer at 102 give 2000 ms. One such
        // exchange clears msTimes for the rest of the update, so the summary marks its times as
        // coming from whole seconds.
        if (current_.msTimes && ms >= 0 && commandMs_ >= 0) {
            t.ms = ms - commandMs_;
            t.start = commandMs_ - current_.startMs;
        } else {
            current_.msTimes = false;
            t.ms = (item.timeStamp - commandSeconds_) * 1000;
            t.start = (commandSeconds_ - current_.startSeconds) * 1000;
        }
        if (current_.times.size() < kMaxBlockTimes) {
            current_.times.push_back(t);
        } else {
            ++current_.timesLeftOut;
        }
    }
    // The exchange time is already stored at this point, so a block that got no answer still
    // counts in the times.
    if (AllZero(item.bytes)) {
        lastAnswer_ = "no answer";
        Line(ms, item.timeStamp, "<- nothing read (no answer)", lines);
        if (code == hx::kCmdProbe && probing_ >= 0) Probed(probing_, "did not answer");
        return;
    }
    Line(ms, item.timeStamp, DescribeResponse(item.bytes.data(), command_.data()), lines);
    const hx::ResponseFields r = hx::DecodeResponse(item.bytes.data());
    const hx::CommandFields c = hx::DecodeCommand(command_.data());
    // The first check that fails decides the words, so a status is judged only once number and
    // code show that the answer belongs to this command. With 7 sent and 6 received, the text
    // names both numbers and goes no further. TextItem uses lastAnswer_ later to explain a
    // failure.
    if (r.dataMngNo != c.dataMngNo) {
        lastAnswer_ = "the answer carried data management number " + std::to_string(r.dataMngNo) +
                      " (sent " + std::to_string(c.dataMngNo) + ")";
    } else if (r.code != c.code) {
        lastAnswer_ = "the answer was for " + CommandName(r.code);
    } else if (r.status != hx::kStatusAck) {
        lastAnswer_ = "status " + std::to_string(r.status) + " (" + StatusMeaning(r.status) + ")";
    } else if (code == hx::kCmdWriteBlock && r.errorCode != 0) {
        lastAnswer_ = "error code " + std::to_string(r.errorCode);
    } else {
        lastAnswer_ = "status 6 (acknowledged)";
    }
    // probing_ comes from the last numbered open line; it is -1 when none was traced, and then the
    // answer has no logger to be filed under. The outcome is only words: the number of targets
    // comes from the traced count line.
    if (code == hx::kCmdProbe && probing_ >= 0) {
        std::string outcome;
        if (r.dataMngNo != c.dataMngNo || r.code != c.code || r.status != hx::kStatusAck) {
            outcome = lastAnswer_ + ": not counted";
        } else {
            outcome = "model " + std::to_string(r.modelCode) +
                      (hx::IsTargetModel(r.modelCode) ? ", a KP/KN-63" : ", not a KP/KN-63");
        }
        Probed(probing_, outcome);
    }
}

// Interprets one text line; the first branch that matches wins. The unnumbered "USB Open Error",
// "Send Error" and "USB Close" mean something only after "CPU Reset Start". Lines that match
// nothing are still shown. *ended is set when the line closes the update.
void Session::TextItem(const hx::TraceItem& item, int64_t ms, std::vector<DecodedLine>* lines,
                       bool* ended) {
    const std::u16string& m = item.text;
    std::string text = "   " + Shown(m);
    if (!ValidUtf16(m)) {
        text += "  [record " + std::to_string(item.record) + ": text that is not valid UTF-16]";
        Note("record " + std::to_string(item.record) + " holds text that is not valid UTF-16");
    }
    long n = -1;
    if ((n = hx::TraceLineNumber(m, u"USB Open(")) >= 0 ||
        (n = hx::TraceLineNumber(m, u"USB Open Error(")) >= 0) {
        const bool openError = StartsWith(m, u"USB Open Error(");
        probing_ = n;
        Probed(n, openError ? "did not open" : "opened, no answer traced");
    } else if ((n = hx::TraceLineNumber(m, u"Send Error(")) >= 0) {
        Probed(n, "the probe could not be sent");
        // The probe frame had set expect_ to Response. Without this reset, the next command frame,
        // which has the same size, would be read as the answer.
        expect_ = Expect::Command;
    } else if ((n = hx::TraceLineNumber(m, u"Recv Error(")) >= 0) {
        Probed(n, "did not answer");
    } else if ((n = Count(m)) >= 0) {
        current_.targets = static_cast<int>(n);
    } else if (m == u"connectNum=0") {
        current_.probe.clear();
        Note("no logger was attached");
    } else if (StartsWith(m, u"Image SHA-256 ")) {
        // 14 is the length of the prefix tested above; the two must change together.
        current_.imageCheck = Shown(m.substr(14));
    } else if ((n = hx::TraceLineNumber(m, u"Write Complete(i=")) >= 0) {
        // i counts from 0, so i=4 means 5 blocks, and with a total of 5 that completes the
        // transfer. The maximum keeps a repeated or lower number from reducing the count.
        current_.acknowledged = std::max(current_.acknowledged, n + 1);
        if (current_.total >= 0 && n + 1 == current_.total && !current_.haveResult) {
            current_.haveResult = true;
            current_.result = hx::Failure::kNone;
        }
    } else if (m == u"CPU Reset Start") {
        restarting_ = true;
        // The restart line stands for success when no result is known yet, as happens when the
        // total was never learned.
        if (!current_.haveResult) {
            current_.haveResult = true;
            current_.result = hx::Failure::kNone;
        }
    } else if (restarting_ && m == u"USB Open Error") {
        // This text has to be stored before End, which moves current_ away; the two branches below
        // keep the same order.
        current_.restart = "not sent: the logger did not open (code -101 of the restart)";
        *ended = End();
    } else if (restarting_ && m == u"Send Error") {
        current_.restart = "not sent: the frame could not be written (code -102 of the restart)";
        *ended = End();
    } else if (restarting_ && m == u"USB Close") {
        current_.restart = "sent";
        *ended = End();
    } else if (const hx::FailureEntry* r = ResultLine(m, &n)) {
        // The waiting write command is shown first, so that the output keeps the order of the
        // trace.
        if (expect_ == Expect::Block) CommandDone(nullptr, lines);
        expect_ = Expect::Command;
        current_.haveResult = true;
        current_.result = r->failure;
        current_.resultText = Shown(m.substr(0, m.rfind(u"(i=")));
        current_.stoppedAt = n;
        std::string detail;
        // When the command or the block was not written there is no answer to quote, and
        // lastAnswer_ could still hold the one to an earlier block. These two cases therefore get
        // words of their own.
        if (r->failure == hx::Failure::kCommandNotSent) {
            detail = "the command frame was not written";
        } else if (r->failure == hx::Failure::kBlockNotSent) {
            detail = "the data block was not written";
        } else {
            detail = lastAnswer_;
        }
        current_.stopDetail = detail;
        text += "  => code " + std::to_string(*r->code) + " (" + r->meaning + ")";
        if (!detail.empty()) text += ", " + detail;
        text += ", at block " + std::to_string(n);
        Line(ms, item.timeStamp, text, lines);
        *ended = End();
        // The line has been added already; going on would show it twice.
        return;
    }
    if (expect_ == Expect::Block) {  // the frame was traced, but its block never came
        CommandDone(nullptr, lines);
        expect_ = Expect::Command;
    }
    Line(ms, item.timeStamp, text, lines);
}

// Text can come between a frame and its answer without disturbing the exchange, since most lines
// leave expect_ alone. A dump is taken as block or answer only when it is due and has the right
// size; otherwise it is tried as a new command. The result can be true for an update that ended
// just before this item, while the item itself already belongs to the next one.
bool Session::Take(const hx::TraceItem& item, int64_t ms, std::vector<DecodedLine>* lines) {
    bool ended = false;
    if (!item.dump) {
        const std::u16string& m = item.text;
        const bool probeStart = hx::TraceLineNumber(m, u"USB Open(") >= 0 ||
                                hx::TraceLineNumber(m, u"USB Open Error(") >= 0 ||
                                m == u"connectNum=0";
        if (open_ && probeStart) {
            // After a transfer, a probe starts the next update. (Probe rounds before a transfer
            // belong to it: the updater probes again before it writes.)
            if (current_.transferStarted || restarting_) ended = End();
        }
        Begin(item, ms);
        bool endedHere = false;
        TextItem(item, ms, lines, &endedHere);
        current_.lastRecord = item.record;
        return ended || endedHere;
    }
    const size_t size = item.bytes.size();
    if (expect_ == Expect::Block && size == hx::kBlockSize) {
        CommandDone(item.bytes.data(), lines);
        expect_ = Expect::Response;
        current_.lastRecord = item.record;
        return false;
    }
    if (expect_ == Expect::Response && size == hx::kFrameSize) {
        Response(item, ms, lines);
        current_.lastRecord = item.record;
        return false;
    }
    // The dump is not the block that was due. The waiting command is shown without its block, and
    // this dump is judged as a command, so one lost block does not shift the reading of what
    // follows.
    if (expect_ == Expect::Block) CommandDone(nullptr, lines);
    expect_ = Expect::Command;
    // Code 0 stands in for a dump of the wrong size, so that the first byte of an empty dump is
    // never read.
    const uint8_t code = size == hx::kFrameSize ? item.bytes[0] : 0;
    if (size != hx::kFrameSize ||
        (code != hx::kCmdProbe && code != hx::kCmdWriteBlock && code != hx::kCmdRestart)) {
        Begin(item, ms);
        Line(ms, item.timeStamp,
             "   a dump of " + std::to_string(size) + " bytes where a command frame was due",
             lines);
        Note("record " + std::to_string(item.record) + ": a dump of " + std::to_string(size) +
             " bytes where a command frame was due");
        current_.lastRecord = item.record;
        return false;
    }
    // This covers a trace in which no open line came before the probe frame. If one did, the text
    // branch has already ended the old update and this condition is false.
    if (open_ && code == hx::kCmdProbe && (current_.transferStarted || restarting_)) ended = End();
    Begin(item, ms);
    command_ = item.bytes;
    commandMs_ = ms;
    commandSeconds_ = item.timeStamp;
    commandBlock_ = -1;
    if (code == hx::kCmdWriteBlock) {
        current_.transferStarted = true;
        // Block numbers are counted from the write frames, not read from them: the third write
        // frame after a probe is block 2.
        commandBlock_ = nextBlock_++;
        current_.lastBlockSent = commandBlock_;
        const hx::CommandFields c = hx::DecodeCommand(item.bytes.data());
        // Only the frame flagged as last is used for the length, and a length from the kit takes
        // precedence.
        if (c.lastFlag != 0 && c.imageLength != 0 && kitImageLength_ < 0) {
            current_.total = static_cast<long>(hx::BlockCount(c.imageLength));
        }
        expect_ = Expect::Block;
    } else if (code == hx::kCmdProbe) {
        nextBlock_ = 0;
        // A probe has no data block, so its line is complete now and the answer is due next.
        CommandDone(nullptr, lines);
        expect_ = Expect::Response;
    } else {
        CommandDone(nullptr, lines);  // the restart: no answer is read
    }
    current_.lastRecord = item.record;
    return ended;
}

// Leaves expect_ and the open update alone, so another program's record may fall inside an
// exchange. It opens no update either; the count waits for the next End.
void Session::Foreign(const hx::TraceRecord& record, size_t number, int64_t ms,
                      std::vector<DecodedLine>* lines) {
    ++foreign_;
    Line(ms, record.timeStamp,
         "   [record " + std::to_string(number) + " from " +
             (record.source.empty() ? std::string("-") : PrintableText(record.source, true)) +
             "] " + Shown(record.message),
         lines);
}

void Session::Fault(const std::string& words, int64_t ms, int64_t seconds,
                    std::vector<DecodedLine>* lines) {
    Line(ms, seconds, "!! " + words, lines);
    // Outside an update there is no summary to hold the note, so the fault appears only as a line.
    if (open_) Note(words);
}

bool Session::Finish(std::vector<DecodedLine>* lines) {
    if (expect_ == Expect::Block) CommandDone(nullptr, lines);
    expect_ = Expect::Command;
    if (!open_) return false;
    // An update that was only probed has no result to miss, so it gets no such note.
    if (!current_.haveResult && current_.transferStarted) {
        Note("the trace ends before the update's result");
    }
    return End();
}

// Builds the text from the summary alone. Parts for which nothing was traced, such as the image
// check or the restart, are left out, while a missing result or total is stated in words.
std::vector<std::string> SummaryLines(const UpdateSummary& s) {
    std::vector<std::string> out;
    out.push_back("== summary of update " + std::to_string(s.number) + " (records " +
                  std::to_string(s.firstRecord) + " to " + std::to_string(s.lastRecord) + ")");
    std::string probe = "probe: ";
    if (s.probe.empty()) probe += "no logger questioned";
    bool first = true;
    for (const auto& [index, outcome] : s.probe) {
        if (!first) probe += "; ";
        first = false;
        probe += "logger " + std::to_string(index) + " " + outcome;
    }
    probe += " (" + std::to_string(s.targets) + " KP/KN-63 found)";
    out.push_back(probe);
    if (!s.imageCheck.empty()) out.push_back("image check: " + s.imageCheck);
    if (!s.transferStarted) {
        out.push_back(s.targets == 1 ? "transfer: not started"
                                     : "transfer: not started (the update needs exactly one "
                                       "KP/KN-63)");
    } else {
        std::string blocks = "blocks acknowledged: " + std::to_string(s.acknowledged) + " of ";
        blocks += s.total >= 0 ? std::to_string(s.total)
                               : "an unknown total (the last block was not sent)";
        out.push_back(blocks);
        if (s.haveResult) {
            const hx::FailureEntry& end = hx::FailureInfo(s.result);
            std::string result = "result: code " + std::to_string(*end.code) + " (";
            if (!s.resultText.empty()) result += s.resultText + ": ";
            result += std::string(end.meaning) + ")";
            out.push_back(result);
        } else {
            out.push_back("result: not in the trace (it ends during the transfer)");
        }
        // stoppedAt is set only by a failure line, so a successful transfer gets no "stopped" line
        // at all.
        if (s.stoppedAt >= 0) {
            out.push_back("stopped: at block " + std::to_string(s.stoppedAt) +
                          (s.stopDetail.empty() ? std::string() : ", " + s.stopDetail));
        } else if (!s.haveResult) {
            out.push_back("stopped: after block " + std::to_string(s.lastBlockSent) +
                          " was sent, with no result traced");
        }
    }
    if (!s.times.empty()) {
        std::vector<int64_t> ms;
        ms.reserve(s.times.size());
        // Block 0 waits 2 s by design and is told as the first: the slowest is of the others.
        const BlockTime* slowest = s.times.size() > 1 ? &s.times[1] : &s.times[0];
        int64_t excess = 0;
        const BlockTime* worst = nullptr;
        int64_t worstExcess = 0;
        for (const BlockTime& t : s.times) {
            ms.push_back(t.ms);
            if (t.block != 0 && t.ms > slowest->ms) slowest = &t;
            // Only time over the pause is added up; a faster block does not offset a slower one.
            // Blocks that are 5 and 12 ms over and one that is 3 ms under give 17 ms in all, with
            // 12 as the worst. On a tie the earlier block is kept.
            const int64_t over = t.ms - ProtocolPauseMs(t.block);
            if (over > 0) {
                excess += over;
                if (over > worstExcess) {
                    worstExcess = over;
                    worst = &t;
                }
            }
        }
        // Only the copy in ms is reordered, so s.times[0] is still the first exchange. For an even
        // count the upper middle value is taken: 2100, 40, 90 and 60 ms give a median of 90. Block
        // 0 is included here, though not in the search for the slowest when there are others.
        std::nth_element(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(ms.size() / 2),
                         ms.end());
        const int64_t median = ms[ms.size() / 2];
        const std::string unit = s.msTimes ? " ms" : " ms (from whole seconds)";
        std::string times = "exchange times: first " + std::to_string(s.times[0].ms) +
                            " ms, median " + std::to_string(median) + " ms, slowest block " +
                            std::to_string(slowest->block) + " " + std::to_string(slowest->ms) +
                            unit;
        out.push_back(times);
        std::string pauses =
            "beyond the protocol's pauses: " + std::to_string(excess) + " ms in all";
        if (worst != nullptr) {
            pauses += ", most at block " + std::to_string(worst->block) + " (" +
                      std::to_string(worstExcess) + " ms)";
        }
        out.push_back(pauses);
    }
    if (!s.restart.empty()) out.push_back("restart: " + s.restart);
    if (s.timesLeftOut != 0) {
        out.push_back("note: exchange times are of the first " + std::to_string(s.times.size()) +
                      " blocks (" + std::to_string(s.timesLeftOut) + " more left out)");
    }
    for (const std::string& note : s.notes) out.push_back("note: " + note);
    if (s.notesLeftOut != 0) {
        out.push_back("note: and " + std::to_string(s.notesLeftOut) + " more notes");
    }
    return out;
}

}  // namespace tracescope
