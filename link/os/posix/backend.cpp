#include "link/os/posix/backend.h"

#include "link/os/posix/handles.h"

namespace hxlink {

OsBackend& PlatformBackend() {
    static posix::PosixBackend* backend = new posix::PosixBackend;
    return *backend;
}

namespace posix {

uint32_t PosixBackend::GetLastError() {
    return EmulatedLastError();
}

}  // namespace posix
}  // namespace hxlink
