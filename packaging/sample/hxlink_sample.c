/* HxLinkKit sample caller: counts the attached loggers, then opens each one, probes it (asks
 * for its model code) and closes it again. Exit status 0 when every logger answered. */
#include <stdio.h>
#include <string.h>

#include "HxLinkKit.h"

enum { kFrame = 64, kProbe = 0x58, kProbeNumber = 1, kAcknowledged = 6 };

static unsigned get_u16(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}

static unsigned long get_u32(const unsigned char* p) {
    return (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 |
           (unsigned long)p[3] << 24;
}

/* One probe exchange on an open logger: the model code (0..127), or -1 with why set. */
static int probe(int32_t index, const char** why) {
    unsigned char cmd[kFrame], rsp[kFrame];
    uint32_t got = 0;

    memset(cmd, 0, sizeof cmd);
    cmd[0] = kProbe;
    cmd[6] = kProbeNumber; /* data management number, echoed by the logger (u16 at 6) */
    if (HxLinkKit_SndData(index, cmd, kFrame) != 0) {
        *why = "sending the probe failed";
        return -1;
    }
    memset(rsp, 0, sizeof rsp);
    /* Reads until the answer arrives, 2 s at most; a cleared buffer tells a frame of zeros. */
    if (HxLinkKit_RcvData(index, rsp, 2, &got, 0) != 0) {
        *why = "no answer within 2 s";
        return -1;
    }
    if (get_u16(rsp + 6) != kProbeNumber) {
        HxLinkKit_VendReq(index, 0); /* as the updater does after an answer to another command */
        *why = "the answer is for another command";
        return -1;
    }
    if (got != kFrame || rsp[0] != kProbe || rsp[2] != kAcknowledged) {
        *why = "the probe was not acknowledged";
        return -1;
    }
    return (int)((get_u32(rsp + 12) >> 17) & 0x7F);
}

int main(void) {
    int32_t count = HxLinkKit_GetConnectNum();
    int32_t i;
    int failed = 0;

    printf("loggers: %ld\n", (long)count);
    for (i = 0; i < count; ++i) {
        const char* why = "";
        int32_t opened = HxLinkKit_OpenDevice(i);
        int model;
        if (opened != 0) { /* a failed open leaves the slot closed */
            printf("logger %ld: open failed (%ld)\n", (long)i, (long)opened);
            failed = 1;
            continue;
        }
        model = probe(i, &why);
        HxLinkKit_CloseDevice(i);
        if (model < 0) {
            printf("logger %ld: %s\n", (long)i, why);
            failed = 1;
        } else {
            printf("logger %ld: model %d%s\n", (long)i, model,
                   model == 26 || model == 27 ? " (KP/KN-63)" : "");
        }
    }
    return failed;
}
