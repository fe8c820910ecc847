// The machine-wide logger lock for one scope: taken at construction without waiting, released at
// Release() or destruction, on the same thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/system.h"

namespace hx {

class LoggerLock {
  public:
    LoggerLock();
    ~LoggerLock();
    LoggerLock(const LoggerLock&) = delete;
    LoggerLock& operator=(const LoggerLock&) = delete;

    // false: touch no logger. Busy() then tells whether another copy of the program is talking to
    // one, or the lock could not be had at all (Failure() says why).
    bool Held() const { return token_ >= 0; }
    bool Busy() const { return !Held() && failure_.fault == LockFault::Busy; }
    const LockFailure& Failure() const { return failure_; }
    // Not held because what is locked does not exist (on POSIX the device root): no logger can
    // be attached then, and there is none to keep from a second copy.
    bool NowhereToAttach() const { return !Held() && failure_.fault == LockFault::Missing; }
    void Release();

    // What to tell the user when it is not held: that another updater is running, or what is
    // wrong with the lock.
    std::u16string Message() const;

  private:
    LockFailure failure_;
    intptr_t token_;
};

// The text naming a lock that could not be had (not for a busy one).
std::u16string LockFaultText(const LockFailure& failure);

}  // namespace hx
