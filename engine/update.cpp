// One update's steps on one logger: the probe that finds the target, the transfer of the
// image block by block, and the restart command.
#include "engine/update.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/frames.h"
#include "engine/image_hash.h"
#include "engine/opened_logger.h"
#include "engine/results.h"
#include "engine/system.h"
#include "engine/text.h"
#include "link/HxLinkKit.h"
#include "link/clock.h"

namespace {

// Questions the logger at entry.index (or the one open puts into that slot) and fills entry;
// traces each step. The logger is closed before its turn ends, whichever way it ends. count is
// the number of targets found so far.
void ProbeOne(hx::TraceSink& trace, hx::ProbedLogger& entry, std::atomic<int32_t>* count,
              const hx::OpenLogger& open = {}) {
    const int32_t index = entry.index;
    hx::OpenedLogger logger(index, open);
    if (!logger.Opened()) {
        hx::TraceTo(trace, hx::FormatInt("USB Open Error(%d)", index));
        entry.reach = hx::ProbeReach::NotOpened;
        return;
    }
    hx::TraceTo(trace, hx::FormatInt("USB Open(%d)", index));

    unsigned char cmd[hx::kFrameSize];
    hx::BuildProbeCmd(cmd);
    const int32_t sent = HxLinkKit_SndData(index, cmd, static_cast<int32_t>(sizeof cmd));
    hx::TraceHexTo(trace, cmd, static_cast<int32_t>(sizeof cmd));
    if (sent < 0) {
        hx::TraceTo(trace, hx::FormatInt("Send Error(%d)", index));
        entry.reach = hx::ProbeReach::NotSent;
        return;
    }
    hx::CurrentClock().SleepMs(hx::kProbePauseMs);

    unsigned char rsp[hx::kFrameSize];
    std::memset(rsp, 0, sizeof rsp);
    uint32_t bytesRead = 0;
    const int32_t got =
        HxLinkKit_RcvData(index, rsp, hx::kReceiveTimeoutSec, &bytesRead, hx::kReceiveAcceptEmpty);
    hx::TraceHexTo(trace, rsp, static_cast<int32_t>(sizeof rsp));
    if (got < 0) {
        hx::TraceTo(trace, hx::FormatInt("Recv Error(%d)", index));
        entry.reach = hx::ProbeReach::NoAnswer;
        return;
    }
    hx::TraceTo(trace, hx::FormatInt("USB Close(%d)", index));

    entry.reach = hx::ProbeReach::Answered;
    entry.check = hx::CheckResponse(cmd, rsp, bytesRead);
    entry.status = rsp[hx::kStatusOffset];
    if (entry.check == hx::RspCheck::NumberMismatch) {
        HxLinkKit_VendReq(index, 0);  // while the logger is still open
        return;
    }
    // The remaining tests work on the answer held in memory.
    logger.Close();
    if (entry.check != hx::RspCheck::Ok) return;

    entry.model = hx::ModelCode(rsp);
    if (!hx::IsTargetModel(entry.model)) {
        hx::TraceTo(trace, u"This is not KP/KN-63");
        return;
    }
    entry.target = true;
    hx::TraceTo(trace, hx::FormatInt("Detect KP/KN-63 Count=%d", ++*count));
}

}  // namespace

namespace hx {

void TraceNoLogger(TraceSink& trace) {
    TraceTo(trace, u"connectNum=0");
}

std::vector<ProbedLogger> ProbeEach(TraceSink& trace, const LoggerTraces& loggerTrace) {
    const int32_t n = HxLinkKit_GetConnectNum();
    if (n <= 0) {
        TraceNoLogger(trace);
        return {};
    }
    std::vector<ProbedLogger> loggers(static_cast<size_t>(n));
    std::atomic<int32_t> count{0};
    for (int32_t i = 0; i < n; ++i) {
        loggers[static_cast<size_t>(i)].index = i;
        ProbeOne(loggerTrace ? loggerTrace(i) : trace, loggers[static_cast<size_t>(i)], &count);
    }
    return loggers;
}

}  // namespace hx

namespace hx {

ProbedLogger ProbeLogger(int32_t index, TraceSink& trace, const OpenLogger& open,
                         std::atomic<int32_t>& count) {
    ProbedLogger entry;
    entry.index = index;
    ProbeOne(trace, entry, &count, open);
    return entry;
}

}  // namespace hx

namespace {

constexpr size_t kMaxImage = hx::kMaxImageBytes;

using hx::Failure;

Failure ResponseFailure(hx::RspCheck check, uint8_t status) {
    switch (check) {
        case hx::RspCheck::NumberMismatch:
            return Failure::kNumberMismatch;
        case hx::RspCheck::SizeError:
            return Failure::kSizeError;
        case hx::RspCheck::CommandTypeError:
            return Failure::kCommandTypeError;
        case hx::RspCheck::StatusError:
            if (status == hx::kStatusRecording) return Failure::kRecording;
            if (status == hx::kStatusNotAccepted) return Failure::kNotAccepted;
            return Failure::kStatusUnknown;
        case hx::RspCheck::ErrorCode:
            return Failure::kErrorCode;
        case hx::RspCheck::Ok:
            break;
    }
    return Failure::kNone;
}

// The outcome's cause and its code.
hx::UpdateOutcome& End(hx::UpdateOutcome& outcome, Failure failure) {
    outcome.failure = failure;
    outcome.result = *hx::FailureInfo(failure).code;
    return outcome;
}

// A failure before the first block: its warning, once nothing is held open for it.
hx::UpdateOutcome& Refuse(hx::UpdateContext& ctx, Failure failure) {
    ctx.messages.Warning(hx::FailureInfo(failure).textId);
    return End(ctx.outcome, failure);
}

// Sends every block; returns the failure of the first exchange that failed and its index.
Failure SendBlocks(hx::UpdateContext& ctx, const std::vector<uint8_t>& image,
                   const hx::WriteCmdParams& frameValues, int32_t* failedAt) {
    const int32_t index = ctx.index;
    for (int32_t i = 0; i < frameValues.totalBlocks; ++i) {
        *failedAt = i;
        unsigned char block[hx::kBlockSize];
        const size_t offset = static_cast<size_t>(i) * hx::kBlockSize;
        const size_t have =
            image.size() - offset < hx::kBlockSize ? image.size() - offset : hx::kBlockSize;
        std::memset(block, hx::kBlockFill, sizeof block);
        std::memcpy(block, image.data() + offset, have);

        unsigned char cmd[hx::kFrameSize];
        std::memset(cmd, 0, sizeof cmd);
        hx::BuildWriteCmdFrom(cmd, i, block, frameValues);
        const int32_t cmdSent = HxLinkKit_SndData(index, cmd, static_cast<int32_t>(sizeof cmd));
        hx::TraceHexTo(ctx.trace, cmd, static_cast<int32_t>(sizeof cmd));
        if (cmdSent < 0) return Failure::kCommandNotSent;

        const int32_t blockSent =
            HxLinkKit_SndData(index, block, static_cast<int32_t>(sizeof block));
        hx::TraceHexTo(ctx.trace, block, static_cast<int32_t>(sizeof block));
        if (blockSent < 0) return Failure::kBlockNotSent;

        hx::CurrentClock().SleepMs(i == 0 ? hx::kFirstBlockPauseMs : hx::kBlockPauseMs);

        unsigned char rsp[hx::kFrameSize];
        std::memset(rsp, 0, sizeof rsp);
        uint32_t bytesRead = 0;
        const int32_t got = HxLinkKit_RcvData(index, rsp, hx::kReceiveTimeoutSec, &bytesRead,
                                              hx::kReceiveAcceptEmpty);
        hx::TraceHexTo(ctx.trace, rsp, static_cast<int32_t>(sizeof rsp));
        if (got < 0) return Failure::kNoAnswer;

        const hx::RspCheck check = hx::CheckResponse(cmd, rsp, bytesRead);
        if (check == hx::RspCheck::NumberMismatch) HxLinkKit_VendReq(index, 0);
        if (check != hx::RspCheck::Ok) return ResponseFailure(check, rsp[hx::kStatusOffset]);

        hx::TraceTo(ctx.trace, hx::FormatInt("Write Complete(i=%d)", i));
        ctx.progress.blocksDone.store(i, std::memory_order_relaxed);
        ctx.outcome.acknowledged = i + 1;
        ctx.progress.acknowledged.store(ctx.outcome.acknowledged, std::memory_order_relaxed);
    }
    return Failure::kNone;
}

}  // namespace

namespace hx {

WriteCmdParams FrameValues(const UpdateParams& params, int32_t imageLength, int32_t totalBlocks) {
    WriteCmdParams values;
    values.valX = params.valX;
    values.valY = params.valY;
    values.valE = params.valE;
    values.valC = params.valC;
    values.versionNo = VersionToNumber(params.versionText);
    values.imageLength = imageLength;
    values.totalBlocks = totalBlocks;
    return values;
}

UpdateOutcome RunUpdate(UpdateContext& ctx) {
    ctx.outcome = UpdateOutcome{};
    ctx.progress.acknowledged.store(0, std::memory_order_relaxed);

    // Unreadable, not a regular file, too large for imageLength, no memory for it, or empty (an
    // image without a block updates nothing): all "cannot be read". Read once, and checked
    // against the kit's hash before the logger is opened: the bytes checked are the bytes sent.
    std::vector<uint8_t> read;
    const std::vector<uint8_t>* image = ctx.image.bytes;
    if (image == nullptr && System().ReadFileWhole(ctx.image.path, kMaxImage, read) == 0) {
        image = &read;
    }
    const bool readable = image != nullptr && !image->empty() && image->size() <= kMaxImage;
    if (const Failure refused =
            readable ? VerifyImageHash(ctx.params.imageHash, *image, ctx.trace) : Failure::kNone;
        refused != Failure::kNone) {
        std::vector<uint8_t>().swap(read);  // not held while the message waits for the user
        return Refuse(ctx, refused);
    }

    OpenedLogger logger(ctx.index, ctx.open);
    if (!logger.Opened()) {
        std::vector<uint8_t>().swap(read);
        return Refuse(ctx, Failure::kOpenFailed);
    }
    if (!readable) {
        logger.Close();  // before the message, which may stay open for any time
        return Refuse(ctx, Failure::kImageUnreadable);
    }

    const auto length = static_cast<int32_t>(image->size());
    const WriteCmdParams frameValues = FrameValues(
        ctx.params, length,
        static_cast<int32_t>((int64_t{length} + int64_t{kBlockSize} - 1) / int64_t{kBlockSize}));
    ctx.progress.imageLength = frameValues.imageLength;
    ctx.progress.totalBlocks.store(frameValues.totalBlocks, std::memory_order_relaxed);
    ctx.outcome.totalBlocks = frameValues.totalBlocks;

    int32_t failedAt = 0;
    const Failure failure = SendBlocks(ctx, *image, frameValues, &failedAt);

    logger.Close();
    std::vector<uint8_t>().swap(read);

    if (failure != Failure::kNone) {
        TraceTo(ctx.trace,
                System().LoadString(FailureInfo(failure).textId) + FormatInt("(i=%d)", failedAt));
    }
    return End(ctx.outcome, failure);
}

UpdateOutcome UpdateLogger(int32_t index, const UpdateParams& params, const UpdateImage& image,
                           UpdateProgress& progress, TraceSink& trace, MessageSink& messages,
                           const OpenLogger& open) {
    UpdateContext ctx{index, params, image, progress, trace, messages, {}, open};
    return RunUpdate(ctx);
}

}  // namespace hx

namespace hx {

int SendCpuResetTo(int32_t index, TraceSink& trace, const OpenLogger& open) {
    TraceTo(trace, u"CPU Reset Start");
    CurrentClock().SleepMs(kRestartOpenPauseMs);
    OpenedLogger logger(index, open);
    if (!logger.Opened()) {
        TraceTo(trace, u"USB Open Error");
        return restart::kOpenFailed;
    }
    TraceTo(trace, u"USB Open");

    unsigned char cmd[kFrameSize];
    BuildRestartCmd(cmd);
    const int32_t sent = HxLinkKit_SndData(index, cmd, static_cast<int32_t>(sizeof cmd));
    TraceHexTo(trace, cmd, static_cast<int32_t>(sizeof cmd));
    if (sent < 0) {
        TraceTo(trace, u"Send Error");
        return restart::kSendFailed;
    }
    CurrentClock().SleepMs(kRestartClosePauseMs);
    TraceTo(trace, u"USB Close");
    logger.Close();
    return restart::kSent;
}

}  // namespace hx
