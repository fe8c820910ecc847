// Windows error numbers (winerror.h) that the link core tells apart and that the POSIX stand-in,
// the simulated backend and the simulators give where Windows would; and the last error of the
// backends that emulate Win32.
#pragma once

#include <cstdint>

namespace hxlink {

constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorSemTimeout = 121;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorIoIncomplete = 996;
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kErrorDeviceNotConnected = 1167;
constexpr uint32_t kErrorInvalidUserBuffer = 1784;

// The calling thread's last error in the backends that emulate Win32 (the POSIX stand-in and the
// simulated backend): one per thread, as on Windows. Their failing operations end with
// `return Fail(code);`.
inline thread_local uint32_t t_emulatedLastError = 0;

inline void SetEmulatedLastError(uint32_t error) {
    t_emulatedLastError = error;
}

inline uint32_t EmulatedLastError() {
    return t_emulatedLastError;
}

// Sets the last error and gives false, the result of a failed Win32 BOOL call.
inline bool Fail(uint32_t error) {
    SetEmulatedLastError(error);
    return false;
}

}  // namespace hxlink
