// A scripted dialog host for tests: it records every call the dialog makes, answers message boxes
// from a script, and runs the worker on a real thread in lockstep with the progress timer.
//
// Time is virtual and only the worker moves it: by its pauses (LockstepClock) and inside the
// simulated devices' waits (LockstepBackend). After each of these, while the timer runs, the
// worker stops at every tick that has come due until the UI thread has handled it in
// PumpMessages. The counters cannot change inside a pause or a platform call, so each tick sees
// exactly the counters of its virtual moment, run after run. The UI thread's pauses take no
// virtual time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/clock.h"
#include "link/os/backend.h"
#include "ui/host.h"

namespace hxtest {

enum class Call {
    Title,
    ControlText,
    Enable,
    Icons,
    ProgressRange,
    ProgressPos,
    Box,
    SetTimer,
    KillTimer,
    StartWorker,
    Exit,
    EndDialog,
    CommonControls,
    RegistryKey,
    Tick,  // a timer tick handed to the dialog
};

struct Record {
    Call call = Call::Title;
    int id = 0;     // control, timer, exit code or dialog result
    int value = 0;  // enable flag, position, range upper bound, timer period
    std::u16string text;
    hx::MbButtons buttons = hx::MbButtons::Ok;
    hx::MbIcon icon = hx::MbIcon::Warning;
    bool fromWorker = false;  // made on a thread other than the one that built the host
};

class ScriptHost;

// The clock the engine and the link library see during a dialog test.
class LockstepClock final : public hx::Clock {
  public:
    LockstepClock(hx::VirtualClock& time, ScriptHost& host) : time_(time), host_(host) {}
    void SleepMs(uint32_t ms) override;
    int64_t WallSeconds() override { return time_.WallSeconds(); }
    int64_t NowMs() override { return time_.NowMs(); }

  private:
    hx::VirtualClock& time_;
    ScriptHost& host_;
};

// Forwards to the simulated backend and lets due ticks through after every call.
class LockstepBackend final : public hxlink::OsBackend {
  public:
    LockstepBackend(hxlink::OsBackend& inner, ScriptHost& host) : inner_(inner), host_(host) {}

    hxlink::OsHandle SetupDiGetClassDevs(const hxlink::Guid& classGuid) override;
    bool SetupDiEnumDeviceInterfaces(hxlink::OsHandle set, const hxlink::Guid& classGuid,
                                     uint32_t memberIndex,
                                     hxlink::DeviceInterfaceData* data) override;
    bool SetupDiGetDeviceInterfaceDetail(hxlink::OsHandle set, hxlink::DeviceInterfaceData* data,
                                         void* detail, uint32_t detailSize,
                                         uint32_t* requiredSize) override;
    bool SetupDiDestroyDeviceInfoList(hxlink::OsHandle set) override;
    hxlink::OsHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                 uint32_t creationDisposition,
                                 uint32_t flagsAndAttributes) override;
    bool CloseHandle(hxlink::OsHandle h) override;
    bool ReadFile(hxlink::OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                  hxlink::Overlapped* overlapped) override;
    bool WriteFile(hxlink::OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                   hxlink::Overlapped* overlapped) override;
    bool PeekNamedPipe(hxlink::OsHandle h, void* buffer, uint32_t size, uint32_t* bytesRead,
                       uint32_t* totalBytesAvail, uint32_t* bytesLeftThisMessage) override;
    hxlink::OsHandle CreateEventA() override;
    uint32_t WaitForMultipleObjects(uint32_t count, const hxlink::OsHandle* handles, bool waitAll,
                                    uint32_t ms) override;
    bool CancelIo(hxlink::OsHandle h) override;
    bool GetOverlappedResult(hxlink::OsHandle h, hxlink::Overlapped* overlapped, uint32_t* done,
                             bool wait) override;
    bool DeviceIoControl(hxlink::OsHandle h, uint32_t code, const void* in, uint32_t inSize,
                         void* out, uint32_t outSize, uint32_t* returned) override;
    uint32_t GetLastError() override { return inner_.GetLastError(); }

  private:
    template <typename T>
    T After(T result);

    hxlink::OsBackend& inner_;
    ScriptHost& host_;
};

class ScriptHost final : public hx::DialogHost {
  public:
    explicit ScriptHost(hx::VirtualClock& time);
    ~ScriptHost() override;

    // Script.
    std::deque<hx::MbResult> yesNoAnswers;  // empty: the default button, Yes
    bool workerStarts = true;
    std::u16string viewerFile = u"TraceScope.exe";
    // Called after each tick the dialog handled (1-based count), on the UI thread.
    std::function<void(int tick)> onTick;
    // Called while a box is open, before it is answered, on the thread that showed it.
    std::function<void(const Record& box)> onBox;
    // Called on the UI thread just before a worker is started.
    std::function<void()> onStartWorker;
    // What RunModal does once OnInitDialog has returned true.
    std::function<void(CKPKN63UpdateDlg& dlg)> interact;

    // What happened.
    std::vector<Record> Records() const;
    std::vector<Record> Of(Call call) const;
    std::vector<Record> Boxes() const { return Of(Call::Box); }
    std::vector<int> Positions() const;
    std::u16string Status() const;  // the status line's current text
    bool Enabled(int id) const;     // controls start enabled
    bool TimerRunning() const;
    int exitCode = -1;  // -1: ExitProcess was not called
    // Whether a session end would be refused now (BlockSessionEnd), and every change of it in
    // order. Kept apart from Records() so that the call sequences stay as they are.
    bool SessionEndBlocked() const { return sessionEndBlocked_.load(); }
    std::vector<bool> SessionEndChanges() const;

    // Used by LockstepClock and LockstepBackend: on the worker, waits until every tick due by
    // the virtual clock has been handled.
    void LetTicksThrough();

    // hx::DialogHost
    void SetWindowTitle(const std::u16string& title) override;
    void SetControlText(int id, const std::u16string& text) override;
    void EnableControl(int id, bool enable) override;
    void SetIcons() override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    // Recorded, and answered from the script.
    hx::MbResult MessageBox(const std::u16string& text, hx::MbButtons buttons,
                            hx::MbIcon icon) override;
    bool SetTimer(unsigned id, unsigned periodMs) override;
    void KillTimer(unsigned id) override;
    void PumpMessages() override;
    void Sleep(unsigned ms) override;
    bool StartWorker(unsigned (*entry)(void*), void* param) override;
    void ExitProcess(int code) override;
    void EndDialog(int result) override;
    void BlockSessionEnd(bool block) override;
    void InitCommonControls() override;
    void SetRegistryKey(const std::u16string& company) override;
    intptr_t RunModal(CKPKN63UpdateDlg& dlg) override;
    std::u16string TraceViewerFileName() override { return viewerFile; }

    void Attach(CKPKN63UpdateDlg* dlg) { dlg_ = dlg; }

  private:
    void Add(Record r);
    void JoinWorker();

    hx::VirtualClock& time_;
    const std::thread::id uiThread_;
    CKPKN63UpdateDlg* dlg_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Record> records_;
    bool timerOn_ = false;
    unsigned timerId_ = 0;
    unsigned timerPeriod_ = 0;
    int64_t nextTickMs_ = 0;
    int pendingTicks_ = 0;
    int ticksHandled_ = 0;
    bool workerRunning_ = false;
    intptr_t dialogResult_ = -1;
    std::atomic<bool> sessionEndBlocked_{false};
    std::vector<bool> sessionEndChanges_;
    std::thread worker_;
};

}  // namespace hxtest
