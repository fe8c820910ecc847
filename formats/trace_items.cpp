/*
 * Sorts trace records into text lines and joined dumps, and words what is wrong with them. Take
 * must see the records in file order, because an open dump, the last time and the record count
 * carry over from call to call; Finish follows the last record to report a dump still open.
 * TraceDumpLine tells the two kinds apart by the message's form alone. Result and fault are
 * independent: Take can deliver an item and report a fault at once.
 */
#include "formats/trace_items.h"

#include <cstdio>
#include <utility>

namespace hx {
namespace {

// Upper case is no digit here, so a message with "4B " is read as text.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// A text for a message: ASCII as it is, anything else as \uXXXX, cut after 40 characters.
std::string Shown(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < 40; ++i) {
        const char16_t c = s[i];
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            // A unit has at most four hex digits, so six characters and the terminator fit in buf.
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    if (s.size() > 40) out += "...";
    return out;
}

void Set(TraceFault* fault, TraceFault::Kind kind, std::string words) {
    fault->kind = kind;
    fault->words = std::move(words);
}

}  // namespace

bool TraceDumpLine(const std::u16string& m, std::vector<uint8_t>* bytes) {
    // Sixteen bytes at three characters each make 48. An empty message passes too, with no bytes;
    // Take needs that to end a dump whose last line was full.
    if (m.size() % 3 != 0 || m.size() > 48) return false;
    bytes->clear();
    for (size_t i = 0; i < m.size(); i += 3) {
        const int hi = HexDigit(m[i]);
        const int lo = HexDigit(m[i + 1]);
        if (hi < 0 || lo < 0 || m[i + 2] != u' ') return false;
        bytes->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

long TraceLineNumber(const std::u16string& m, const std::u16string& prefix) {
    // Needs room for at least one digit and the bracket after the prefix.
    if (m.compare(0, prefix.size(), prefix) != 0 || m.size() < prefix.size() + 2 ||
        m.back() != u')') {
        return -1;
    }
    long n = 0;
    for (size_t i = prefix.size(); i + 1 < m.size(); ++i) {
        // Tested before the multiplication: n is at most 100000000 here, so the result stays
        // within 1000000009 and fits a 32-bit long.
        if (m[i] < u'0' || m[i] > u'9' || n > 100000000) return -1;
        n = n * 10 + (m[i] - u'0');
    }
    return n;
}

bool TraceItemReader::Take(const TraceRecord& record, TraceItem* item, TraceFault* fault) {
    *fault = TraceFault{};
    // Counted before any test, so records passed over keep the numbers in step with the file.
    const size_t k = ++records_;
    const std::string where = "record " + std::to_string(k);
    // A foreign record leaves the open dump and the last time alone; the dump can go on after it.
    if (record.source != kTraceSource) {
        Set(fault, TraceFault::Kind::ForeignSource,
            where + " was sent by \"" + Shown(record.source) +
                "\", not by KPKN-63Update: this is no recording of the updater's trace");
        return false;
    }
    // Equal times are fine. The record is still read below, and a dump fault found there replaces
    // this one.
    if (record.timeStamp < lastTime_) {
        Set(fault, TraceFault::Kind::OlderTime,
            where + " is older than the record before it: the recording mixes two runs");
    }
    // Taken even when it is older, so one step back is reported once and not for each later
    // record.
    lastTime_ = record.timeStamp;
    if (TraceDumpLine(record.message, &line_)) {
        if (!dumpOpen_) {
            open_ = TraceItem{};
            open_.dump = true;
            open_.record = k;
            open_.timeStamp = record.timeStamp;
            dumpOpen_ = true;
        }
        open_.bytes.insert(open_.bytes.end(), line_.begin(), line_.end());
        // A full line cannot show that the dump is over. A dump of 64 bytes is four full lines and
        // ends only with the empty line after them.
        if (line_.size() == 16) return false;
        dumpOpen_ = false;  // the dump's last line
        if (open_.bytes.size() != 64 && open_.bytes.size() != 128) {
            Set(fault, TraceFault::Kind::DumpSize,
                "record " + std::to_string(open_.record) + ": a dump of " +
                    std::to_string(open_.bytes.size()) +
                    " bytes (frames have 64, blocks 128): records are missing or the recording "
                    "mixes two runs");
            return false;
        }
        *item = std::move(open_);
        return true;
    }
    if (dumpOpen_) {
        // The open dump is dropped, but the text line that broke it is still delivered with the
        // fault.
        dumpOpen_ = false;
        Set(fault, TraceFault::Kind::DumpBroken,
            where + ": the dump that began at record " + std::to_string(open_.record) +
                " breaks off: records are missing or the recording mixes two runs");
    }
    *item = TraceItem{};
    item->text = record.message;
    item->record = k;
    item->timeStamp = record.timeStamp;
    return true;
}

bool TraceItemReader::Finish(TraceFault* fault) {
    *fault = TraceFault{};
    if (!dumpOpen_) return true;
    // Closed here, so a second call returns true.
    dumpOpen_ = false;
    Set(fault, TraceFault::Kind::CutAtEnd,
        "the dump that began at record " + std::to_string(open_.record) +
            " breaks off at the end: the recording is cut off");
    return false;
}

std::string TraceCutOff(uint64_t size) {
    // For 600 bytes: 600 % 296 = 8 and 600 / 296 + 1 = 3, so 8 bytes into record 3.
    return "the file is " + std::to_string(size) +
           " bytes, not whole 296-byte trace records: it is cut off " +
           std::to_string(size % kTraceRecordSize) + " bytes into record " +
           std::to_string(size / kTraceRecordSize + 1) + ", or it is no recording";
}

}  // namespace hx
