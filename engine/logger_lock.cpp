#include "logger_lock.h"

#include "system.h"

namespace hx {

LoggerLock::LoggerLock() : token_(System().LockLoggers()) {}

LoggerLock::~LoggerLock() {
    Release();
}

void LoggerLock::Release() {
    if (token_ < 0) return;
    System().UnlockLoggers(token_);
    token_ = -1;
}

}  // namespace hx
