// The machine-wide logger lock for one scope: taken at construction without waiting, released at
// Release() or destruction, on the same thread.
#pragma once

#include <cstdint>

namespace hx {

class LoggerLock {
  public:
    LoggerLock();
    ~LoggerLock();
    LoggerLock(const LoggerLock&) = delete;
    LoggerLock& operator=(const LoggerLock&) = delete;

    // false: another copy of the program is talking to a logger; touch none.
    bool Held() const { return token_ >= 0; }
    void Release();

  private:
    intptr_t token_;
};

}  // namespace hx
