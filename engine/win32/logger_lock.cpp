// The machine-wide logger lock on Windows: a named mutex in the global namespace, so copies in
// every session meet it. A holder that ended without releasing it leaves it abandoned, and the
// next copy takes it.
#include "engine/win32/logger_lock.h"

#include <windows.h>

#include <cstdint>

#include "engine/system.h"

namespace hx {
namespace {

constexpr wchar_t kMutexName[] = L"Global\\KPKN63Update.Logger";

}  // namespace

namespace win32 {

LockFault MutexFault(unsigned long error) {
    switch (error) {
        // Made by another user's copy, whose mutex keeps this user out: held, as far as this
        // copy can tell, and it touches no logger.
        case ERROR_ACCESS_DENIED:
            return LockFault::Busy;
        case ERROR_INVALID_HANDLE:  // the name belongs to an object that is not a mutex
            return LockFault::WrongKind;
        case ERROR_TOO_MANY_OPEN_FILES:
            return LockFault::TooManyFiles;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return LockFault::NoMemory;
        default:
            return LockFault::Other;
    }
}

}  // namespace win32

namespace {

intptr_t Fail(LockFailure* why, LockFault fault, DWORD error) {
    if (why != nullptr) *why = {fault, u"Global\\KPKN63Update.Logger", static_cast<int>(error)};
    return -1;
}

}  // namespace

intptr_t PlatformLockLoggers(LockFailure* why) {
    HANDLE h = CreateMutexW(nullptr, FALSE, kMutexName);
    if (h == nullptr) {
        const DWORD error = GetLastError();
        return Fail(why, win32::MutexFault(error), error);
    }
    const DWORD wait = WaitForSingleObject(h, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return reinterpret_cast<intptr_t>(h);
    const DWORD error = wait == WAIT_TIMEOUT ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    return Fail(why, wait == WAIT_TIMEOUT ? LockFault::Busy : LockFault::Other, error);
}

// On the thread that took it: a mutex belongs to its owning thread.
void PlatformUnlockLoggers(intptr_t token) {
    if (token < 0) return;
    HANDLE h = reinterpret_cast<HANDLE>(token);
    ReleaseMutex(h);
    CloseHandle(h);
}

}  // namespace hx
