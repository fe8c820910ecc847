/*
 * Supplies the process's one PosixBackend, allocated at the first call and never deleted, so calls
 * made during static destruction still find it.
 */
#include "os/posix_backend.h"

#include "os/posix_handles.h"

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
