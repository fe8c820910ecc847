// The engine's per-update interface: everything one probe, transfer or restart uses comes in as
// a parameter, so one process can run several updates at once, each on its own logger, worker,
// trace and messages. The dialog program's entry points (engine.h) are thin wrappers over these.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/frames.h"
#include "engine/sinks.h"

namespace hx {

// One transfer's progress, written by its worker and read by whoever shows it. blocksDone is the
// index of the block last acknowledged, as the dialog's bar shows it; acknowledged is the count.
struct UpdateProgress {
    int32_t imageLength = 0;
    std::atomic<int32_t> totalBlocks{0};
    std::atomic<int32_t> blocksDone{0};
    std::atomic<int32_t> acknowledged{0};  // blocks the logger acknowledged so far
};

// How far the probe got with one attached logger.
enum class ProbeReach {
    NotOpened,  // the open failed
    NotSent,    // the probe frame was not written
    NoAnswer,   // no whole answer arrived in time
    Answered,   // an answer was read: see check
};

struct ProbedLogger {
    int32_t index = 0;
    ProbeReach reach = ProbeReach::NotOpened;
    RspCheck check = RspCheck::Ok;  // the answer's tests (Answered only)
    uint8_t status = 0;             // the answer's status byte (Answered only)
    uint32_t model = 0;             // the model code of an answer that passed its tests
    bool target = false;            // passed its tests with model code 26 or 27
};

// The trace sink for the lines about the logger at index.
using LoggerTraces = std::function<TraceSink&(int32_t index)>;

// Questions every attached logger in index order, one entry each; empty when none is attached.
// Each logger's lines go to loggerTrace(index) when it is given, else to trace; the line that
// no logger is attached goes to trace.
std::vector<ProbedLogger> ProbeEach(TraceSink& trace, const LoggerTraces& loggerTrace = {});
// The probe's line that no logger is attached.
void TraceNoLogger(TraceSink& trace);

// Opens slot index onto one particular logger, wherever it stands in the enumeration now: a
// HxLinkKit_OpenDevice result (see OpenLogger below).
using OpenLogger = std::function<int32_t(int32_t slot)>;

// The same questions for one logger, the one open puts into slot index, so that several loggers
// are probed side by side (each on its own thread and slot). count: the targets found so far by
// the probes of this round, shared by them (the trace's "Detect KP/KN-63 Count=").
ProbedLogger ProbeLogger(int32_t index, TraceSink& trace, const OpenLogger& open,
                         std::atomic<int32_t>& count);

// imageLength is a signed 32-bit member: a larger image cannot be described to the logger.
inline constexpr size_t kMaxImageBytes = INT32_MAX;

// The image: bytes read once by the caller (shared by several updates, read only), or the path
// of the file the update reads itself.
struct UpdateImage {
    std::u16string path;
    const std::vector<uint8_t>* bytes = nullptr;  // when set, path is not looked at
};

// Where an update takes its logger from: an OpenLogger (above). Without one, the slot number is
// the logger's place in the enumeration, which moves when an earlier logger leaves.

// Where an update stopped.
struct UpdateOutcome {
    int32_t result = 0;                // failure's code, a hx::transfer result
    Failure failure = Failure::kNone;  // the cause; kNone: every block went
    int32_t acknowledged = 0;          // blocks the logger acknowledged
    int32_t totalBlocks = 0;           // blocks of the image; 0 when it never was in memory
};

// One update, built once at its entry point and handed down to every step of it.
//
// One block's way: the control file's values (ReadUpdateParams) arrive as params; once the
// image is in memory they and its length become the frame values (FrameValues); for block i
// the transfer copies the image's bytes i*128.. into a filled 128-byte block, BuildWriteCmdFrom
// makes its command frame from the frame values, both go to the logger at index through
// HxLinkKit_SndData and to trace; the answer (HxLinkKit_RcvData) goes to trace, CheckResponse
// judges it, and an acknowledged block moves progress.blocksDone, progress.acknowledged and
// outcome.acknowledged.
struct UpdateContext {
    int32_t index;
    const UpdateParams& params;
    const UpdateImage& image;
    UpdateProgress& progress;
    TraceSink& trace;
    MessageSink& messages;  // the two messages shown before the first block (open, image)
    UpdateOutcome outcome;
    OpenLogger open;  // empty: index is the logger's place in the enumeration
};

// The frame values of an image of imageLength bytes in totalBlocks blocks, to be sent with params.
WriteCmdParams FrameValues(const UpdateParams& params, int32_t imageLength, int32_t totalBlocks);

// Writes ctx.image to the logger at ctx.index: open, image into memory, every block, close.
// Fills and returns ctx.outcome; on failure the trace gets the failure's text with the block.
UpdateOutcome RunUpdate(UpdateContext& ctx);
// RunUpdate on a context made of these.
UpdateOutcome UpdateLogger(int32_t index, const UpdateParams& params, const UpdateImage& image,
                           UpdateProgress& progress, TraceSink& trace, MessageSink& messages,
                           const OpenLogger& open = {});

// The restart command to the logger at index (or the one open picks, in slot index): a
// hx::restart result. A logger that does not open gets nothing.
int SendCpuResetTo(int32_t index, TraceSink& trace, const OpenLogger& open = {});

}  // namespace hx
