// The machine-wide logger lock on Windows: a named mutex in the global namespace, so copies in
// every session meet it. A holder that ended without releasing it leaves it abandoned, and the
// next copy takes it.
#include <windows.h>

#include <cstdint>

#include "engine/system.h"

namespace hx {

intptr_t PlatformLockLoggers() {
    HANDLE h = CreateMutexW(nullptr, FALSE, L"Global\\KPKN63Update.Logger");
    // No handle: another user's copy made it (access denied), or no lock can be had. Either way
    // nothing may be touched.
    if (h == nullptr) return -1;
    const DWORD wait = WaitForSingleObject(h, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return reinterpret_cast<intptr_t>(h);
    CloseHandle(h);
    return -1;
}

// On the thread that took it: a mutex belongs to its owning thread.
void PlatformUnlockLoggers(intptr_t token) {
    if (token < 0) return;
    HANDLE h = reinterpret_cast<HANDLE>(token);
    ReleaseMutex(h);
    CloseHandle(h);
}

}  // namespace hx
