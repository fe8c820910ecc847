#include "pipes.h"

#include <cstdio>

#include "enumeration.h"
#include "link_state.h"

namespace hxlink {

bool FormatPipeName(int32_t driverMode, uint8_t interfaceNo, uint8_t pipeNo, const char* devicePath,
                    char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    int n = 0;
    if (driverMode == 1) {
        n = std::snprintf(out, outSize, "%s\\if%03upipe%03u", devicePath,
                          static_cast<unsigned>(interfaceNo), static_cast<unsigned>(pipeNo));
    } else {
        n = std::snprintf(out, outSize, "%s\\PIPE%02X", devicePath, static_cast<unsigned>(pipeNo));
    }
    if (n < 0 || static_cast<size_t>(n) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

uint32_t PipeOpenFlags(int32_t driverMode) {
    return driverMode == 1 ? 0u : kFileFlagOverlapped;
}

OsHandle OpenPipe(uint8_t interfaceNo, uint8_t pipeNo, const char* devicePath) {
    const int32_t mode = g_driverMode.load();
    char name[kPathBufferSize];
    if (!FormatPipeName(mode, interfaceNo, pipeNo, devicePath, name, sizeof name)) {
        return kInvalidHandle;
    }
    return Backend().CreateFileA(name, kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite, kOpenExisting,
                                 PipeOpenFlags(mode));
}

}  // namespace hxlink
