#include "link/pipes.h"

#include "link/enumeration.h"
#include "link/link_state.h"

namespace hxlink {

uint32_t PipeOpenFlags(DriverMode driverMode) {
    return UsesOverlappedPipes(driverMode) ? kFileFlagOverlapped : 0u;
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
