#include <cstring>

#include "HxLinkKit.h"
#include "clock.h"
#include "engine.h"
#include "frames.h"
#include "opened_logger.h"
#include "text.h"
#include "trace.h"

namespace {

// Whether the logger at index answers the probe as a KP/KN-63 would; traces each step.
// Returns false for every logger that is not a target, including those that failed. The logger
// is closed before its turn ends, whichever way it ends.
bool ProbeOne(int32_t index, int32_t* count) {
    hx::OpenedLogger logger(index);
    if (!logger.Opened()) {
        hx::TraceLine(hx::FormatInt("USB Open Error(%d)", index));
        return false;
    }
    hx::TraceLine(hx::FormatInt("USB Open(%d)", index));

    unsigned char cmd[hx::kFrameSize];
    hx::BuildProbeCmd(cmd);
    const int32_t sent = HxLinkKit_SndData(index, cmd, static_cast<int32_t>(sizeof cmd));
    TraceHex(cmd, static_cast<int32_t>(sizeof cmd));
    if (sent < 0) {
        hx::TraceLine(hx::FormatInt("Send Error(%d)", index));
        return false;
    }
    hx::CurrentClock().SleepMs(100);

    unsigned char rsp[hx::kFrameSize];
    std::memset(rsp, 0, sizeof rsp);
    uint32_t bytesRead = 0;
    const int32_t got = HxLinkKit_RcvData(index, rsp, 2, &bytesRead, 0);
    TraceHex(rsp, static_cast<int32_t>(sizeof rsp));
    if (got < 0) {
        hx::TraceLine(hx::FormatInt("Recv Error(%d)", index));
        return false;
    }
    hx::TraceLine(hx::FormatInt("USB Close(%d)", index));

    const hx::RspCheck check = hx::CheckResponse(cmd, rsp, bytesRead);
    if (check == hx::RspCheck::NumberMismatch) {
        HxLinkKit_VendReq(index, 0);  // while the logger is still open
        return false;
    }
    // The remaining tests work on the answer held in memory.
    logger.Close();
    if (check != hx::RspCheck::Ok) return false;

    const uint32_t model = hx::ModelCode(rsp);
    if (model != 26 && model != 27) {
        hx::TraceLine(u"This is not KP/KN-63");
        return false;
    }
    ++*count;
    hx::TraceLine(hx::FormatInt("Detect KP/KN-63 Count=%d", *count));
    return true;
}

}  // namespace

int ProbeLoggers() {
    const int32_t n = HxLinkKit_GetConnectNum();
    if (n <= 0) {
        hx::TraceLine(u"connectNum=0");
        return 0;
    }
    g_nFoundDevice = -1;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (ProbeOne(i, &count)) g_nFoundDevice = i;
    }
    if (count > 1) g_nFoundDevice = -1;
    return count;
}
