// A logger served from a trace recording: the raw 296-byte records TraceScope saves (--raw). The
// recording's frame dumps give every command the updater sent and the answer it read back; the
// replayed logger answers each command it receives with the answer recorded after the matching
// command (the n-th command received matches the n-th recorded) and notes where the bytes it
// receives differ from the recorded ones. Portable: no OS calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/device/sim_device.h"
#include "sim/model/logger_model.h"

namespace hxsim {

// One command the recorded updater sent, and how the logger took it.
struct RecordedExchange {
    enum class Answer {
        Frame,          // the 64-byte response below was read
        None,           // nothing was read (the read failed)
        RefuseCommand,  // writing the command frame failed
        RefuseBlock,    // writing the data block failed
    };
    std::vector<uint8_t> command;   // 64 bytes
    std::vector<uint8_t> block;     // 128 bytes for a write-block command that got that far
    std::vector<uint8_t> response;  // 64 bytes when answer is Frame
    Answer answer = Answer::None;
    size_t record = 0;  // the record (1-based) where the command's dump starts
};

struct Recording {
    std::vector<RecordedExchange> exchanges;  // of the logger served, in order
    size_t records = 0;
    std::vector<std::string> notes;  // what the replay leaves out, in words
};

// The largest recording file a replay reads. One block of an update leaves about 21 records
// (6.2 KB) in the trace, so 64 MiB holds a whole update of over 10,000 blocks (1.3 MB of image),
// several times the images of today's kits; anything larger is no recording of one run, and
// reading it whole would only cost memory.
constexpr size_t kMaxRecordingBytes = size_t{64} << 20;

// Parses a recording. False with *error saying, in words, why the bytes are no usable
// recording of one updater run (truncated, mixed runs, another program's records, no records).
bool ParseRecording(const uint8_t* data, size_t size, Recording* out, std::string* error);

class ReplayLogger : public hxlink::sim::Device {
  public:
    explicit ReplayLogger(Recording recording);

    // One line per command replayed and per difference, under the logger's lock.
    void SetObserver(ModelObserver observer);

    // "replay NAME: commands=C of R differences=D[ (first: WORDS)]".
    std::string SummaryLine(const std::string& name) const;

    // hxlink::sim::Device
    hxlink::sim::WriteOutcome OnWrite(const uint8_t* data, uint32_t length,
                                      std::vector<hxlink::sim::Reply>& replies) override;

  private:
    void Differ(const std::string& words);
    void Compare(int64_t frame, const char* what, const std::vector<uint8_t>& recorded,
                 const uint8_t* data, uint32_t length);
    void AnswerAndAdvance(std::vector<hxlink::sim::Reply>& replies);

    const Recording recording_;
    mutable std::mutex mutex_;
    ModelObserver observer_;
    size_t next_ = 0;          // the recorded exchange the next command matches
    bool blockDue_ = false;    // exchanges[next_]'s data block comes next
    int64_t frames_ = 0;       // writes received
    int64_t differences_ = 0;  // writes that differ from the recording
    std::string first_;
};

}  // namespace hxsim
