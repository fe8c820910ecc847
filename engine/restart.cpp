#include "engine/frames.h"
#include "engine/opened_logger.h"
#include "engine/results.h"
#include "engine/update.h"
#include "link/HxLinkKit.h"
#include "link/clock.h"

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
