#include "link/pipes.h"

#include <cstdio>

#include "link/enumeration.h"
#include "link/link_state.h"

namespace hxlink {

bool FormatPipeName(DriverMode driverMode, uint8_t interfaceNo, uint8_t pipeNo,
                    const char* devicePath, char* out, size_t outSize) {
    if (!out || outSize == 0) return false;
    int n = 0;
    if (driverMode == DriverMode::Primary) {
        n = std::snprintf(out, outSize, kPrimaryPipeFormat, devicePath,
                          static_cast<unsigned>(interfaceNo), static_cast<unsigned>(pipeNo));
    } else {
        n = std::snprintf(out, outSize, kAlternatePipeFormat, devicePath,
                          static_cast<unsigned>(pipeNo));
    }
    if (n < 0 || static_cast<size_t>(n) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

uint32_t PipeOpenFlags(DriverMode driverMode) {
    return driverMode == DriverMode::Primary ? 0u : kFileFlagOverlapped;
}

OsHandle OpenPipe(uint8_t interfaceNo, uint8_t pipeNo, const char* devicePath) {
    const DriverMode mode = g_driverMode.load();
    char name[kPathBufferSize];
    if (!FormatPipeName(mode, interfaceNo, pipeNo, devicePath, name, sizeof name)) {
        return kInvalidHandle;
    }
    return Backend().CreateFileA(name, kGenericRead | kGenericWrite,
                                 kFileShareRead | kFileShareWrite, kOpenExisting,
                                 PipeOpenFlags(mode));
}

}  // namespace hxlink
