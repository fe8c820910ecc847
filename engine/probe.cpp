/*
 * Asks connected loggers for an identifying answer and records how far each one got. ProbeEach
 * walks the indexes one after another, while ProbeLogger handles a single index with the caller's
 * way of opening and the caller's counter; both run ProbeOne. That opens, sends, pauses, receives
 * and checks, and the first step that fails ends the turn, so the model is filled in only after a
 * good check.
 */
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/frames.h"
#include "engine/opened_logger.h"
#include "engine/text.h"
#include "engine/update.h"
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
    // Traced before the result is tested, so a command that could not be sent still shows in the
    // trace.
    hx::TraceHexTo(trace, cmd, static_cast<int32_t>(sizeof cmd));
    if (sent < 0) {
        hx::TraceTo(trace, hx::FormatInt("Send Error(%d)", index));
        entry.reach = hx::ProbeReach::NotSent;
        return;
    }
    hx::CurrentClock().SleepMs(hx::kProbePauseMs);

    unsigned char rsp[hx::kFrameSize];
    // The whole frame is traced and the status byte read however few bytes arrived, so the rest
    // must not be stack leftovers.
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
    // Stored whatever the check said, so it means something only together with entry.check.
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
    // The incremented value itself is printed, so probes sharing the counter never show the same
    // number; the first target shows Count=1.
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
    // One entry per index, kept even for a logger that failed, so position i is always logger i.
    std::vector<ProbedLogger> loggers(static_cast<size_t>(n));
    std::atomic<int32_t> count{0};
    for (int32_t i = 0; i < n; ++i) {
        loggers[static_cast<size_t>(i)].index = i;
        // Without a loggerTrace, the lines of every logger go to the common trace.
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
