/*
 * Maps an errno value to the Windows error code that the emulated calls report, through one switch
 * and without state. Several errno values share a code, so the errno cannot be recovered from the
 * result. A value without its own case becomes kErrorGenFailure, so an unexpected failure is still
 * reported as one.
 */
#include "link/os/posix/errors.h"

#include <cerrno>

#include "link/os/backend.h"

namespace hxlink::posix {

uint32_t WinErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
        case ECONNREFUSED:  // a socket file nobody serves, or a file that is no socket
            return kErrorFileNotFound;
        case ENOTDIR:
        case ELOOP:
            return kErrorPathNotFound;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case ENOMEM:
        case ENOBUFS:
            return kErrorNotEnoughMemory;
        case EBADF:
        case ENOTSOCK:
            return kErrorInvalidHandle;
        // These three differ in how the loss shows up, but to a caller each means that no peer is
        // connected.
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
            return kErrorDeviceNotConnected;
        case ETIMEDOUT:
            return kErrorSemTimeout;
        case EINVAL:
        case EMSGSIZE:
        case EFAULT:
            return kErrorInvalidParameter;
        case EPROTOTYPE:
        case EOPNOTSUPP:
            return kErrorNotSupported;
        default:
            return kErrorGenFailure;
    }
}

}  // namespace hxlink::posix
