// Pauses on Windows. Sleep wakes only on the system's timer tick (15.625 ms by default), so a
// 20 ms pause would last 31.25 ms; a waitable timer with the high-resolution flag wakes within
// about a millisecond of its due time. The performance counter is the monotonic clock.
#include "link/os/pause.h"

#include <cstdint>

#include "platform/win32/waitable_timer.h"

namespace hx {
namespace {

class Win32PauseTimer final : public PauseTimer {
  public:
    Win32PauseTimer() { QueryPerformanceFrequency(&frequency_); }
    ~Win32PauseTimer() override {
        if (timer_ != nullptr) CloseHandle(timer_);
    }
    Win32PauseTimer(const Win32PauseTimer&) = delete;
    Win32PauseTimer& operator=(const Win32PauseTimer&) = delete;

    int64_t NowNs() override {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        const int64_t f = frequency_.QuadPart;
        // Split so that the product cannot overflow however long the system has run.
        return count.QuadPart / f * 1'000'000'000 + count.QuadPart % f * 1'000'000'000 / f;
    }

    void WaitNs(int64_t ns) override {
        if (timer_ == nullptr && !noTimer_) Open();
        if (timer_ != nullptr) {
            LARGE_INTEGER due{};
            due.QuadPart = -((ns + 99) / 100);  // relative, in 100 ns units, rounded up
            if (SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) &&
                WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
                return;
            }
        }
        // No timer to be had: the tick-bound sleep, still under the deadline.
        Sleep(static_cast<DWORD>((ns + 999'999) / 1'000'000));
    }

  private:
    // Created at the first wait, so a pause of 0 ms costs nothing.
    void Open() {
        timer_ = win32::CreateTimer(win32::kHighResolutionTimerFlag);
        if (timer_ == nullptr) timer_ = win32::CreateTimer(0);
        noTimer_ = timer_ == nullptr;
    }

    LARGE_INTEGER frequency_{};
    HANDLE timer_ = nullptr;
    bool noTimer_ = false;
};

}  // namespace

void PlatformPause(uint32_t ms) {
    Win32PauseTimer timer;
    PauseFor(timer, ms);
}

}  // namespace hx
