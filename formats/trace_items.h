// A trace read as the updater wrote it: each run of hexadecimal dump lines joined into the bytes
// of one frame (64) or data block (128), every other record a text line. Read one record at a
// time, so a trace of any length costs the memory of one dump. The simulator's replay and the
// viewer read traces through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/trace_record.h"

namespace hx {

struct TraceItem {
    bool dump = false;
    std::vector<uint8_t> bytes;  // a dump: 64 or 128 bytes
    std::u16string text;         // a text line
    size_t record = 0;           // the record it starts at, counted from 1
    int64_t timeStamp = 0;       // of that record
};

// What is wrong with a trace, in words that name the record.
struct TraceFault {
    enum class Kind {
        None,
        ForeignSource,  // the record is another program's: it was passed over
        OlderTime,      // the record is older than the one before (it is still read)
        DumpSize,       // a dump that is neither 64 nor 128 bytes was dropped
        DumpBroken,     // a dump broke off at a text line (dropped; the line is read)
        CutAtEnd,       // the trace ends inside a dump
    };
    Kind kind = Kind::None;
    std::string words;
};

// The bytes of a dump line ("xx " up to 16 times, lower case); false when it is no dump line.
bool TraceDumpLine(const std::u16string& message, std::vector<uint8_t>* bytes);

// The number N of a trace line "PREFIX(N)" (such as "USB Open(2)" or "Write Complete(i=7)" with
// the prefix "Write Complete(i="); -1 when the line is no such line.
long TraceLineNumber(const std::u16string& line, const std::u16string& prefix);

class TraceItemReader {
  public:
    // Takes the next record. True when *item holds an item that is complete with it; *fault says
    // what was wrong (Kind::None when nothing was).
    bool Take(const TraceRecord& record, TraceItem* item, TraceFault* fault);
    // At the end of the trace: false with *fault when a dump was left open.
    bool Finish(TraceFault* fault);
    size_t Records() const { return records_; }

  private:
    size_t records_ = 0;
    int64_t lastTime_ = INT64_MIN;
    bool dumpOpen_ = false;
    TraceItem open_;
    std::vector<uint8_t> line_;
};

// "the file is N bytes, not whole 296-byte trace records: ...": the words for a trace whose
// size is no multiple of a record.
std::string TraceCutOff(uint64_t size);

}  // namespace hx
