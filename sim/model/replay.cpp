/*
 * Turns a recorded updater trace into a list of command exchanges, then plays the logger's side of
 * it to a live updater. ParseRecording() pairs each command dump with the data block and answer
 * that follow it, and infers refused writes from dumps that are absent. ReplayLogger walks that
 * list with one cursor, next_: each write is compared with the recorded bytes, and the recorded
 * outcome is given even when they differ. OnWrite(), SetObserver() and SummaryLine() take the
 * lock; the other helpers rely on OnWrite() holding it.
 */
#include "sim/model/replay.h"

#include <cstdio>
#include <utility>

#include "formats/frame_layout.h"
#include "formats/trace_items.h"
#include "formats/trace_record.h"
#include "res/resource.h"
#include "res/string_table.h"

namespace hxsim {
namespace {

using Item = hx::TraceItem;
constexpr size_t kRecord = hx::kTraceRecordSize;

// The start of the updater's trace line for a block whose answer could not be read:
// the receive-error text, then "(i=N)".
std::u16string BlockReceiveError() {
    return hx::TableString(IDS_ERR_RECEIVE) + u"(i=";
}

bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool Fail(std::string* error, std::string words) {
    if (error != nullptr) *error = std::move(words);
    return false;
}

bool AllZero(const std::vector<uint8_t>& b) {
    for (uint8_t v : b)
        if (v != 0) return false;
    return true;
}

// Splits the data into fixed-size records and feeds them in order to one reader, which keeps its
// state between records. A record need not complete an item, so there can be fewer items than
// records. The first fault ends the reading with the reader's own words.
bool ReadItems(const uint8_t* data, size_t size, std::vector<Item>* items, std::string* error) {
    if (size == 0) return Fail(error, "the file holds no trace records");
    if (size % kRecord != 0) return Fail(error, hx::TraceCutOff(size));
    hx::TraceItemReader reader;
    hx::TraceFault fault;
    for (size_t k = 0; k < size / kRecord; ++k) {
        hx::TraceRecord record;
        hx::DecodeTraceRecord(data + k * kRecord, kRecord, record);
        Item item;
        const bool got = reader.Take(record, &item, &fault);
        if (fault.kind != hx::TraceFault::Kind::None) return Fail(error, fault.words);
        if (got) items->push_back(std::move(item));
    }
    if (!reader.Finish(&fault)) return Fail(error, fault.words);
    return true;
}

}  // namespace

bool ParseRecording(const uint8_t* data, size_t size, Recording* out, std::string* error) {
    *out = Recording{};
    std::vector<Item> items;
    if (!ReadItems(data, size, &items, error)) return false;

    // Built apart from *out, which was reset at the start, so a failed parse leaves an empty
    // recording and not half of one.
    Recording rec;
    rec.records = size / kRecord;
    // The logger served: the one at index 0, or the only one the recording probes (a station
    // keeps each logger's trace in a file of its own, its probe under its own index).
    long served = -1;
    for (const Item& it : items) {
        if (it.dump) continue;
        const long n = hx::TraceLineNumber(it.text, u"USB Open(");
        if (n < 0) continue;
        // A single probed index is kept, and two different ones fall back to 0 for good: probes of
        // 3 and 3 serve 3, while 3 then 5 serve 0.
        served = served < 0 || served == n ? n : 0;
    }
    if (served < 0) served = 0;
    long device = 0;     // the logger the probe talks to ("USB Open(N)")
    long nextBlock = 0;  // the block "Write Complete(i=N)" must name next
    size_t skipped = 0;  // probe exchanges of other loggers
    for (size_t k = 0; k < items.size(); ++k) {
        const Item& it = items[k];
        if (!it.dump) {
            if (const long n = hx::TraceLineNumber(it.text, u"USB Open("); n >= 0) device = n;
            if (const long n = hx::TraceLineNumber(it.text, u"Write Complete(i="); n >= 0) {
                // Acknowledgements must count up from 0 without a gap or repeat. After i=0 and i=1
                // only i=2 passes; another i=1 stops the parse.
                if (n != nextBlock) {
                    return Fail(error, "record " + std::to_string(it.record) + ": block " +
                                           std::to_string(n) + " acknowledged where block " +
                                           std::to_string(nextBlock) +
                                           " was next: the recording mixes two runs");
                }
                ++nextBlock;
            }
            continue;
        }
        const std::string where = "record " + std::to_string(it.record);
        // Blocks and answers are consumed together with their command further down, so a dump met
        // here has to be a command frame itself.
        if (it.bytes.size() != hx::kFrameSize ||
            (it.bytes[0] != hx::kCmdProbe && it.bytes[0] != hx::kCmdWriteBlock &&
             it.bytes[0] != hx::kCmdRestart)) {
            return Fail(error, where + ": a dump of " + std::to_string(it.bytes.size()) +
                                   " bytes where a command frame was due: records are missing "
                                   "or the recording mixes two runs");
        }
        RecordedExchange ex;
        ex.command = it.bytes;
        ex.record = it.record;
        const uint8_t code = it.bytes[0];
        // A probe or restart ends the run of blocks, so the next transfer is numbered from 0
        // again.
        if (code != hx::kCmdWriteBlock) nextBlock = 0;
        // Looks one item ahead without consuming it. A text line in between counts as no match,
        // since only a dump directly after the current item belongs to the exchange.
        auto nextIs = [&](size_t bytes) {
            return k + 1 < items.size() && items[k + 1].dump && items[k + 1].bytes.size() == bytes;
        };
        if (code == hx::kCmdRestart) {
            ex.answer = RecordedExchange::Answer::None;  // the updater reads no answer
            rec.exchanges.push_back(std::move(ex));
            continue;
        }
        if (code == hx::kCmdWriteBlock) {
            // What follows the command tells how far the exchange got: no block dump means the
            // command write was refused, a block without an answer dump means the block write was
            // refused, and both present means an answer was read.
            if (!nextIs(hx::kBlockSize)) {
                ex.answer = RecordedExchange::Answer::RefuseCommand;
                rec.exchanges.push_back(std::move(ex));
                continue;
            }
            ex.block = items[++k].bytes;
            if (!nextIs(hx::kFrameSize)) {
                ex.answer = RecordedExchange::Answer::RefuseBlock;
                rec.exchanges.push_back(std::move(ex));
                continue;
            }
        } else if (!nextIs(hx::kFrameSize)) {  // a probe whose write failed
            ex.answer = RecordedExchange::Answer::RefuseCommand;
            if (device == served) rec.exchanges.push_back(std::move(ex));
            if (device != served) ++skipped;
            continue;
        }
        ex.response = items[++k].bytes;
        // What the updater made of the read: the line that follows the response.
        const std::u16string after =
            k + 1 < items.size() && !items[k + 1].dump ? items[k + 1].text : std::u16string();
        // An all-zero answer or a receive-error line right after it means the updater got nothing
        // usable. The exchange is then replayed as silence, and the dumped bytes are dropped.
        const bool readFailed = AllZero(ex.response) || StartsWith(after, u"Recv Error(") ||
                                StartsWith(after, BlockReceiveError());
        ex.answer = readFailed ? RecordedExchange::Answer::None : RecordedExchange::Answer::Frame;
        if (readFailed) ex.response.clear();
        // Only probes are filtered by logger. Write-block and restart commands are kept whichever
        // index was opened last.
        if (code == hx::kCmdProbe && device != served) {
            ++skipped;
            continue;
        }
        rec.exchanges.push_back(std::move(ex));
    }
    // Reached for example when loggers 2 and 3 are probed and nothing else is sent: served falls
    // back to 0, so both probes are skipped.
    if (rec.exchanges.empty()) {
        return Fail(error, "the recording holds no command frame of the logger it serves (" +
                               std::to_string(rec.records) + " records)");
    }
    if (skipped != 0) {
        rec.notes.push_back(std::to_string(skipped) +
                            " probe(s) of other loggers are not replayed: one logger is served");
    }
    *out = std::move(rec);
    return true;
}

ReplayLogger::ReplayLogger(Recording recording) : recording_(std::move(recording)) {}

void ReplayLogger::SetObserver(ModelObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

// The command count is the cursor, so it includes exchanges that ended in a refused write or were
// given up for lack of their data block.
std::string ReplayLogger::SummaryLine(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string line = "replay " + name + ": commands=" + std::to_string(next_) + " of " +
                       std::to_string(recording_.exchanges.size()) +
                       " differences=" + std::to_string(differences_);
    if (differences_ != 0) line += " (first: " + first_ + ")";
    return line;
}

void ReplayLogger::Differ(const std::string& words) {
    if (differences_++ == 0) first_ = words;
    // The observer runs with the model's lock held. Calling back into this object from it would
    // lock the same non-recursive mutex twice.
    if (observer_) observer_("difference: " + words);
}

// Reads the exchange at next_, so it has to run before the cursor moves. It reports at most one
// difference per write: recorded 01 02 03 against sent 01 05 06 gives byte 1, 0x02 against 0x05,
// and 1 more.
void ReplayLogger::Compare(int64_t frame, const char* what, const std::vector<uint8_t>& recorded,
                           const uint8_t* data, uint32_t length) {
    const RecordedExchange& ex = recording_.exchanges[next_];
    const std::string head = "frame " + std::to_string(frame) + " (" + what +
                             " of recorded command " + std::to_string(next_ + 1) + ", record " +
                             std::to_string(ex.record) + "): ";
    // Unequal lengths end the comparison here, because the loop below indexes both buffers by the
    // recorded size.
    if (length != recorded.size()) {
        Differ(head + std::to_string(length) + " bytes sent, " + std::to_string(recorded.size()) +
               " recorded");
        return;
    }
    size_t wrong = 0;
    size_t first = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
        if (data[i] == recorded[i]) continue;
        if (wrong++ == 0) first = i;
    }
    if (wrong == 0) return;
    char words[96];
    std::snprintf(words, sizeof words, "byte %zu recorded 0x%02x, sent 0x%02x", first,
                  static_cast<unsigned>(recorded[first]), static_cast<unsigned>(data[first]));
    std::string text = head + words;
    if (wrong > 1) text += " (and " + std::to_string(wrong - 1) + " more bytes)";
    Differ(text);
}

// Closes the current exchange, so next_ must still point at a valid one. An exchange recorded
// without an answer adds no reply but still moves the cursor.
void ReplayLogger::AnswerAndAdvance(std::vector<hxlink::sim::Reply>& replies) {
    const RecordedExchange& ex = recording_.exchanges[next_];
    if (ex.answer == RecordedExchange::Answer::Frame) replies.push_back({ex.response, 0});
    if (observer_) {
        observer_("command " + std::to_string(next_ + 1) +
                  (ex.answer == RecordedExchange::Answer::Frame ? " answered as recorded"
                                                                : " left unanswered as recorded"));
    }
    ++next_;
}

hxlink::sim::WriteOutcome ReplayLogger::OnWrite(const uint8_t* data, uint32_t length,
                                                std::vector<hxlink::sim::Reply>& replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    hxlink::sim::WriteOutcome outcome;
    const int64_t frame = ++frames_;
    // Set by the previous write, when its command was recorded with a data block. next_ still
    // points at that command's exchange.
    if (blockDue_) {
        blockDue_ = false;
        const RecordedExchange& ex = recording_.exchanges[next_];
        if (length == ex.block.size()) {
            Compare(frame, "data block", ex.block, data, length);
            if (ex.answer == RecordedExchange::Answer::RefuseBlock) {
                outcome.fail = true;
                ++next_;
                return outcome;
            }
            AnswerAndAdvance(replies);
            return outcome;
        }
        // A write of another length gives up the waiting exchange unanswered and is then judged as
        // the next command. If command 4 awaits its block and a command frame comes instead, the
        // cursor moves to 5 and the frame is compared with command 5.
        Differ("frame " + std::to_string(frame) + ": " + std::to_string(length) +
               " bytes sent where the recording shows the data block of command " +
               std::to_string(next_ + 1));
        ++next_;
    }
    // Also guards the indexing below after the step above has moved the cursor past the last
    // exchange.
    if (next_ >= recording_.exchanges.size()) {
        Differ("frame " + std::to_string(frame) + ": " + std::to_string(length) +
               " bytes sent after the recording's last command (" +
               std::to_string(recording_.exchanges.size()) + ")");
        return outcome;  // nothing to answer with
    }
    const RecordedExchange& ex = recording_.exchanges[next_];
    Compare(frame, "command", ex.command, data, length);
    // The write fails because the recorded one did, whether or not the bytes matched.
    if (ex.answer == RecordedExchange::Answer::RefuseCommand) {
        outcome.fail = true;
        ++next_;
        return outcome;
    }
    // The answer waits for the data block, so the cursor stays put and the next write is compared
    // with this same exchange.
    if (!ex.block.empty()) {
        blockDue_ = true;
        return outcome;
    }
    AnswerAndAdvance(replies);
    return outcome;
}

}  // namespace hxsim
