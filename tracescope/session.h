// A trace followed item by item, as the viewer explains it: one line per exchange with the frames
// decoded, and a summary of each update (probe, blocks, result, where it stopped, exchange times).
// Portable and deterministic: times come with the items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/failures.h"
#include "formats/trace_items.h"

namespace tracescope {

// One decoded line and when its first record came: ms from the viewer's clock (-1 when the trace
// keeps no such time), seconds from the record.
struct DecodedLine {
    int64_t ms = -1;
    int64_t seconds = 0;
    std::string text;
};

struct BlockTime {
    long block = 0;
    int64_t ms = 0;     // from the command frame to the answer
    int64_t start = 0;  // the command frame, in ms from the update's first record
};

struct UpdateSummary {
    int number = 0;      // 1 for the trace's first update
    std::string source;  // the trace's file name, when it came from one
    size_t firstRecord = 0;
    size_t lastRecord = 0;
    std::map<long, std::string> probe;  // logger index: what its probe gave
    int targets = 0;
    bool transferStarted = false;
    long acknowledged = 0;  // blocks
    long total = -1;        // blocks, -1 when the trace does not tell
    long lastBlockSent = -1;
    bool haveResult = false;
    hx::Failure result = hx::Failure::kNone;
    std::string resultText;  // the updater's own line
    long stoppedAt = -1;     // the block whose exchange failed
    std::string stopDetail;  // what the last answer said
    std::string restart;     // what became of the restart command ("" when none was sent)
    std::string imageCheck;  // the image's hash check, when traced
    bool msTimes = false;    // exchange times are in ms (not from whole seconds)
    std::vector<BlockTime> times;
    int64_t startMs = -1;  // arrival of the update's first record (ms, -1 unknown)
    int64_t startSeconds = 0;
    std::vector<std::string> notes;
    size_t timesLeftOut = 0;  // beyond what a summary keeps (memory stays bounded)
    size_t notesLeftOut = 0;
};

// What one update's summary keeps at most.
constexpr size_t kMaxBlockTimes = size_t{1} << 20;
constexpr size_t kMaxNotes = 20;

// The protocol's pause before a block's answer is read.
int64_t ProtocolPauseMs(long block);

class Session {
  public:
    // The image length the kit holds (from a bundle): gives the total number of blocks.
    void SetKitImageLength(int64_t bytes) { kitImageLength_ = bytes; }

    // An item of the updater's trace, with its arrival time (-1 when unknown). Lines to show go
    // to *lines. True when an update ended with it (its summary is ready: TakeSummary).
    bool Take(const hx::TraceItem& item, int64_t ms, std::vector<DecodedLine>* lines);
    // A record of another program.
    void Foreign(const hx::TraceRecord& record, size_t number, int64_t ms,
                 std::vector<DecodedLine>* lines);
    // What is wrong with the trace at this point.
    void Fault(const std::string& words, int64_t ms, int64_t seconds,
               std::vector<DecodedLine>* lines);
    // At the end of the trace: true when an update is still open (its summary is ready).
    bool Finish(std::vector<DecodedLine>* lines);

    // The summary of the update that ended last (moved out).
    UpdateSummary TakeSummary();

  private:
    enum class Expect { Command, Block, Response };
    void Line(int64_t ms, int64_t seconds, std::string text, std::vector<DecodedLine>* lines);
    void Note(std::string words);
    void Probed(long index, std::string outcome);
    void Begin(const hx::TraceItem& item, int64_t ms);
    bool End();
    void CommandDone(const uint8_t* block, std::vector<DecodedLine>* lines);
    void TextItem(const hx::TraceItem& item, int64_t ms, std::vector<DecodedLine>* lines,
                  bool* ended);
    void Response(const hx::TraceItem& item, int64_t ms, std::vector<DecodedLine>* lines);

    int64_t kitImageLength_ = -1;
    int updates_ = 0;
    bool open_ = false;  // an update is being followed
    UpdateSummary current_;
    UpdateSummary done_;
    size_t foreign_ = 0;
    Expect expect_ = Expect::Command;
    std::vector<uint8_t> command_;
    int64_t commandMs_ = -1;
    int64_t commandSeconds_ = 0;
    long commandBlock_ = -1;
    long nextBlock_ = 0;
    long probing_ = -1;  // the logger the probe talks to
    bool restarting_ = false;
    std::string lastAnswer_;
};

// The summary in words, a line each.
std::vector<std::string> SummaryLines(const UpdateSummary& s);

}  // namespace tracescope
