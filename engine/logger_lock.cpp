/*
 * Holds the logger lock for a scope and words the reason when it could not be had. The constructor
 * asks the system layer once; the token it returns, negative when not held, decides what Release
 * and Message do.
 */
#include "engine/logger_lock.h"

#include <string>

#include "engine/text.h"
#include "res/resource.h"

namespace hx {
namespace {

int DetailText(LockFault fault) {
    switch (fault) {
        case LockFault::Missing:
            return IDS_LOCK_MISSING;
        case LockFault::WrongKind:
            return IDS_LOCK_WRONG_KIND;
        case LockFault::NoPermission:
            return IDS_LOCK_NO_PERMISSION;
        case LockFault::TooManyFiles:
            return IDS_TOO_MANY_FILES;
        case LockFault::NoMemory:
            return IDS_NO_MEMORY;
        case LockFault::Busy:
        case LockFault::Other:
            break;
    }
    return IDS_LOCK_OTHER;
}

}  // namespace

// failure_ is declared before token_, so it is already constructed when LockLoggers fills it;
// swapping the members would break that.
LoggerLock::LoggerLock() : token_(System().LockLoggers(&failure_)) {}

LoggerLock::~LoggerLock() {
    Release();
}

void LoggerLock::Release() {
    if (token_ < 0) return;
    System().UnlockLoggers(token_);
    // Forgetting the token keeps the destructor from unlocking again after an early Release.
    token_ = -1;
}

std::u16string LoggerLock::Message() const {
    return Busy() ? System().LoadString(IDS_LOGGER_BUSY) : LockFaultText(failure_);
}

std::u16string LockFaultText(const LockFailure& failure) {
    std::u16string text = System().LoadString(IDS_LOCK_FAULT) + u"\n" +
                          System().LoadString(DetailText(failure.fault));
    // These two faults share the general detail text, so the code is added to tell them apart.
    if (failure.fault == LockFault::Other || failure.fault == LockFault::Busy) {
        text += Ascii("(code=" + std::to_string(failure.error) + ")");
    }
    return text + u": " + failure.where;
}

}  // namespace hx
