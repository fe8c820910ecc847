// The calling thread's last error in the backends that emulate Win32 (the POSIX stand-in and the
// simulated backend): one per thread, as on Windows. Their failing operations end with
// `return Fail(code);`.
#pragma once

#include <cstdint>

namespace hxlink {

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
