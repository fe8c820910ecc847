#include "HxLinkKit.h"
#include "clock.h"
#include "engine.h"
#include "frames.h"
#include "opened_logger.h"
#include "results.h"
#include "trace.h"

int SendCpuReset() {
    const int32_t index = g_nFoundDevice;
    hx::TraceLine(u"CPU Reset Start");
    hx::CurrentClock().SleepMs(500);
    hx::OpenedLogger logger(index);
    if (!logger.Opened()) {
        hx::TraceLine(u"USB Open Error");
        return hx::restart::kOpenFailed;
    }
    hx::TraceLine(u"USB Open");

    unsigned char cmd[hx::kFrameSize];
    hx::BuildRestartCmd(cmd);
    const int32_t sent = HxLinkKit_SndData(index, cmd, static_cast<int32_t>(sizeof cmd));
    TraceHex(cmd, static_cast<int32_t>(sizeof cmd));
    if (sent < 0) {
        hx::TraceLine(u"Send Error");
        return hx::restart::kSendFailed;
    }
    hx::CurrentClock().SleepMs(100);
    hx::TraceLine(u"USB Close");
    logger.Close();
    return hx::restart::kSent;
}
