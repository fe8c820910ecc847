#include "tests/ui/script_host.h"

#include <chrono>

#include "engine/engine.h"
#include "res/resource.h"
#include "ui/update_dlg.h"

namespace hxtest {

namespace {

Record Rec(Call call, int id = 0, int value = 0, std::u16string text = {}) {
    Record r;
    r.call = call;
    r.id = id;
    r.value = value;
    r.text = std::move(text);
    return r;
}

}  // namespace

void LockstepClock::SleepMs(uint32_t ms) {
    time_.Advance(ms);
    host_.LetTicksThrough();
}

// The platform call is evaluated as the argument, so it has finished and filled its output
// parameters before the worker stops for a tick.
template <typename T>
T LockstepBackend::After(T result) {
    // Handing a tick over makes no platform call, so the call's last error stays for the caller.
    host_.LetTicksThrough();
    return result;
}

hxlink::OsHandle LockstepBackend::SetupDiGetClassDevs(const hxlink::Guid& classGuid) {
    return After(inner_.SetupDiGetClassDevs(classGuid));
}

bool LockstepBackend::SetupDiEnumDeviceInterfaces(hxlink::OsHandle set,
                                                  const hxlink::Guid& classGuid,
                                                  uint32_t memberIndex,
                                                  hxlink::DeviceInterfaceData* data) {
    return After(inner_.SetupDiEnumDeviceInterfaces(set, classGuid, memberIndex, data));
}

bool LockstepBackend::SetupDiGetDeviceInterfaceDetail(hxlink::OsHandle set,
                                                      hxlink::DeviceInterfaceData* data,
                                                      void* detail, uint32_t detailSize,
                                                      uint32_t* requiredSize) {
    return After(
        inner_.SetupDiGetDeviceInterfaceDetail(set, data, detail, detailSize, requiredSize));
}

bool LockstepBackend::SetupDiDestroyDeviceInfoList(hxlink::OsHandle set) {
    return After(inner_.SetupDiDestroyDeviceInfoList(set));
}

hxlink::OsHandle LockstepBackend::CreateFileA(const char* path, uint32_t desiredAccess,
                                              uint32_t shareMode, uint32_t creationDisposition,
                                              uint32_t flagsAndAttributes) {
    return After(inner_.CreateFileA(path, desiredAccess, shareMode, creationDisposition,
                                    flagsAndAttributes));
}

bool LockstepBackend::CloseHandle(hxlink::OsHandle h) {
    return After(inner_.CloseHandle(h));
}

bool LockstepBackend::ReadFile(hxlink::OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                               hxlink::Overlapped* overlapped) {
    return After(inner_.ReadFile(h, buffer, length, done, overlapped));
}

bool LockstepBackend::WriteFile(hxlink::OsHandle h, const void* buffer, uint32_t length,
                                uint32_t* done, hxlink::Overlapped* overlapped) {
    return After(inner_.WriteFile(h, buffer, length, done, overlapped));
}

bool LockstepBackend::PeekNamedPipe(hxlink::OsHandle h, void* buffer, uint32_t size,
                                    uint32_t* bytesRead, uint32_t* totalBytesAvail,
                                    uint32_t* bytesLeftThisMessage) {
    return After(
        inner_.PeekNamedPipe(h, buffer, size, bytesRead, totalBytesAvail, bytesLeftThisMessage));
}

hxlink::OsHandle LockstepBackend::CreateEventA() {
    return After(inner_.CreateEventA());
}

uint32_t LockstepBackend::WaitForMultipleObjects(uint32_t count, const hxlink::OsHandle* handles,
                                                 bool waitAll, uint32_t ms) {
    return After(inner_.WaitForMultipleObjects(count, handles, waitAll, ms));
}

bool LockstepBackend::CancelIo(hxlink::OsHandle h) {
    return After(inner_.CancelIo(h));
}

bool LockstepBackend::GetOverlappedResult(hxlink::OsHandle h, hxlink::Overlapped* overlapped,
                                          uint32_t* done, bool wait) {
    return After(inner_.GetOverlappedResult(h, overlapped, done, wait));
}

bool LockstepBackend::DeviceIoControl(hxlink::OsHandle h, uint32_t code, const void* in,
                                      uint32_t inSize, void* out, uint32_t outSize,
                                      uint32_t* returned) {
    return After(inner_.DeviceIoControl(h, code, in, inSize, out, outSize, returned));
}

ScriptHost::ScriptHost(hx::VirtualClock& time)
    : time_(time), uiThread_(std::this_thread::get_id()) {}

ScriptHost::~ScriptHost() {
    {
        // A test that failed half-way must not leave the worker waiting for a tick.
        std::lock_guard<std::mutex> lock(mutex_);
        // Either change ends the wait in LetTicksThrough, and the cleared flag also ends its loop.
        // The lock is dropped before the join because the worker needs it to finish.
        timerOn_ = false;
        pendingTicks_ = 0;
    }
    changed_.notify_all();
    JoinWorker();
}

void ScriptHost::Add(Record r) {
    r.fromWorker = std::this_thread::get_id() != uiThread_;
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(std::move(r));
}

std::vector<Record> ScriptHost::Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<Record> ScriptHost::Of(Call call) const {
    std::vector<Record> out;
    for (const Record& r : Records()) {
        if (r.call == call) out.push_back(r);
    }
    return out;
}

std::vector<int> ScriptHost::Positions() const {
    std::vector<int> out;
    for (const Record& r : Of(Call::ProgressPos)) out.push_back(r.value);
    return out;
}

std::u16string ScriptHost::Status() const {
    std::u16string text;
    for (const Record& r : Of(Call::ControlText)) {
        if (r.id == IDC_STATUS) text = r.text;
    }
    return text;
}

bool ScriptHost::Enabled(int id) const {
    bool enabled = true;
    for (const Record& r : Of(Call::Enable)) {
        if (r.id == id) enabled = r.value != 0;
    }
    return enabled;
}

bool ScriptHost::TimerRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timerOn_;
}

void ScriptHost::LetTicksThrough() {
    // The UI thread is the one that handles ticks, so waiting here for one would block it for
    // ever.
    if (std::this_thread::get_id() == uiThread_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // Due times advance by whole periods from the timer's start, not from the present time. With a
    // period of 100 set at 0 and a pause of 250, the ticks for 100 and 200 are handed over one by
    // one, both seeing 250 on the clock, and the next is due at 300.
    while (timerOn_ && nextTickMs_ <= time_.NowMs()) {
        nextTickMs_ += timerPeriod_;
        ++pendingTicks_;
        changed_.notify_all();
        // Waiting releases the mutex, which PumpMessages needs to take the tick. A stopped timer
        // also ends the wait, since its tick will not be handled.
        changed_.wait(lock, [this] { return pendingTicks_ == 0 || !timerOn_; });
    }
}

void ScriptHost::SetWindowTitle(const std::u16string& title) {
    Add(Rec(Call::Title, 0, 0, title));
}

void ScriptHost::SetControlText(int id, const std::u16string& text) {
    Add(Rec(Call::ControlText, id, 0, text));
}

void ScriptHost::EnableControl(int id, bool enable) {
    Add(Rec(Call::Enable, id, enable ? 1 : 0));
}

void ScriptHost::SetIcons() {
    Add(Rec(Call::Icons));
}

void ScriptHost::SetProgressRange(int lower, int upper) {
    Add(Rec(Call::ProgressRange, lower, upper));
}

void ScriptHost::SetProgressPos(int pos) {
    Add(Rec(Call::ProgressPos, 0, pos));
}

hx::MbResult ScriptHost::MessageBox(const std::u16string& text, hx::MbButtons buttons,
                                    hx::MbIcon icon) {
    Record r = Rec(Call::Box, 0, 0, text);
    r.buttons = buttons;
    r.icon = icon;
    r.fromWorker = std::this_thread::get_id() != uiThread_;
    Add(r);
    if (onBox) onBox(r);
    if (buttons == hx::MbButtons::Ok) return hx::MbResult::Ok;
    std::lock_guard<std::mutex> lock(mutex_);
    if (yesNoAnswers.empty()) return hx::MbResult::Yes;
    const hx::MbResult answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

// There is one timer: a second call replaces the id and period and counts a full period from the
// present virtual time.
bool ScriptHost::SetTimer(unsigned id, unsigned periodMs) {
    Add(Rec(Call::SetTimer, static_cast<int>(id), static_cast<int>(periodMs)));
    std::lock_guard<std::mutex> lock(mutex_);
    timerOn_ = true;
    timerId_ = id;
    timerPeriod_ = periodMs;
    nextTickMs_ = time_.NowMs() + periodMs;
    return true;
}

void ScriptHost::KillTimer(unsigned id) {
    Add(Rec(Call::KillTimer, static_cast<int>(id)));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Another id is recorded but leaves the timer running. Clearing the count drops a tick not
        // yet handled and frees a worker waiting on it.
        if (id == timerId_) {
            timerOn_ = false;
            pendingTicks_ = 0;
        }
    }
    changed_.notify_all();
}

void ScriptHost::PumpMessages() {
    // A dialog set by Attach or RunModal comes first, then the global main dialog. With neither,
    // ticks are still counted and released, so the worker does not hang.
    CKPKN63UpdateDlg* dlg = dlg_ ? dlg_ : dynamic_cast<CKPKN63UpdateDlg*>(g_pMainDlg);
    std::unique_lock<std::mutex> lock(mutex_);
    while (pendingTicks_ > 0) {
        const unsigned id = timerId_;
        const int tick = ++ticksHandled_;
        // OnTimer and onTick may call back into the host, which locks the same non-recursive
        // mutex. The worker stays blocked meanwhile because the count is lowered only afterwards.
        lock.unlock();
        Add(Rec(Call::Tick, static_cast<int>(id)));
        if (dlg) dlg->OnTimer(id);
        if (onTick) onTick(tick);
        lock.lock();
        // KillTimer inside the handler has already set the count to 0. Lowering it to -1 would
        // make the next tick raise it to 0, and that tick would never be handed over.
        if (pendingTicks_ > 0) --pendingTicks_;
        changed_.notify_all();
    }
}

void ScriptHost::Sleep(unsigned ms) {
    // Takes no virtual time: only the worker moves the clock while it runs.
    (void)ms;
    std::unique_lock<std::mutex> lock(mutex_);
    // Real time, at most about 20 ms per call. It ends early when a tick is waiting or no worker
    // runs, so a caller that pumps in a loop neither stalls a blocked worker nor waits for a
    // finished one.
    changed_.wait_for(lock, std::chrono::milliseconds(20),
                      [this] { return pendingTicks_ > 0 || !workerRunning_; });
}

bool ScriptHost::StartWorker(unsigned (*entry)(void*), void* param) {
    Add(Rec(Call::StartWorker, 0, workerStarts ? 1 : 0));
    if (!workerStarts) return false;
    if (onStartWorker) onStartWorker();
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    JoinWorker();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread exists; set afterwards, it could overwrite the false of a worker
        // that finished at once, and Sleep would keep waiting its full time.
        workerRunning_ = true;
    }
    worker_ = std::thread([this, entry, param] {
        entry(param);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Changed under the mutex so that Sleep cannot check the flag and then miss the
            // wake-up.
            workerRunning_ = false;
        }
        changed_.notify_all();
    });
    return true;
}

// Does nothing without a worker. Call it without holding the mutex, which the worker takes before
// it ends.
void ScriptHost::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

void ScriptHost::ExitProcess(int code) {
    Add(Rec(Call::Exit, code));
    exitCode = code;
}

void ScriptHost::EndDialog(int result) {
    Add(Rec(Call::EndDialog, result));
    // Only stored: RunModal returns it later, or the initial -1 if this was never called.
    dialogResult_ = result;
}

void ScriptHost::BlockSessionEnd(bool block) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessionEndBlocked_.store(block);
    sessionEndChanges_.push_back(block);
}

std::vector<bool> ScriptHost::SessionEndChanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionEndChanges_;
}

void ScriptHost::InitCommonControls() {
    Add(Rec(Call::CommonControls));
}

void ScriptHost::SetRegistryKey(const std::u16string& company) {
    Add(Rec(Call::RegistryKey, 0, 0, company));
}

intptr_t ScriptHost::RunModal(CKPKN63UpdateDlg& dlg) {
    dlg_ = &dlg;
    if (dlg.OnInitDialog() && interact) interact(dlg);
    // No ticks are handled during the join, so interact has to pump until a worker that depends on
    // them is done.
    JoinWorker();
    dlg_ = nullptr;
    return dialogResult_;
}

}  // namespace hxtest
