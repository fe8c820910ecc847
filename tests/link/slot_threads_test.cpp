// Calls from several threads: one call on slot 0 is held inside the platform layer while a second
// thread calls on slot 0 and a third on slot 1. The slot-1 call runs meanwhile; the second call
// on slot 0 reaches the platform only once the first has ended.
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "tests/link/link_fixture.h"

namespace hxlink::test {
namespace {

// Groups the platform calls the gate can tell apart. PeekNamedPipe counts as Read; CancelIo and
// GetOverlappedResult count as Other. Device enumeration, CreateEventA, WaitForMultipleObjects and
// GetLastError have no group because they are forwarded without passing Enter().
enum class Call { Open, Close, Read, Write, Control, Other };

// Forwards every operation to the simulated backend. The armed call on the armed device waits
// in the gate until Release(); meanwhile every other call that concerns that device is counted.
class GateBackend final : public OsBackend {
  public:
    explicit GateBackend(OsBackend& inner) : inner_(inner) {}

    // Arms the gate for one call: Enter() clears armed_ again as it catches the first match. Call
    // it before starting the thread whose call is to be caught.
    void Arm(Call call, const std::string& device) {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        armedCall_ = call;
        armedDevice_ = device;
    }
    // Returns true as soon as a call sits in the gate, or false after ms milliseconds. The
    // predicate also covers a call that was caught before this wait began.
    bool WaitHeld(int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return holding_; });
    }
    // Lets the held call go on and clears armed_, so a matching call that arrives late passes
    // straight through. released_ stays true from then on, so one gate serves one hold.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        released_ = true;
        changed_.notify_all();
    }
    // Calls on the armed device that reached the platform while the held one waited.
    int EnteredWhileHeld() {
        std::lock_guard<std::mutex> lock(mutex_);
        return enteredWhileHeld_;
    }

    OsHandle SetupDiGetClassDevs(const Guid& g) override { return inner_.SetupDiGetClassDevs(g); }
    bool SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& g, uint32_t member,
                                     DeviceInterfaceData* data) override {
        return inner_.SetupDiEnumDeviceInterfaces(set, g, member, data);
    }
    bool SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data, void* detail,
                                         uint32_t size, uint32_t* required) override {
        return inner_.SetupDiGetDeviceInterfaceDetail(set, data, detail, size, required);
    }
    bool SetupDiDestroyDeviceInfoList(OsHandle set) override {
        return inner_.SetupDiDestroyDeviceInfoList(set);
    }
    OsHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
        // No handle exists yet, so the device name comes from the path. Later calls carry only the
        // handle and find the name through devices_.
        const std::string device = DeviceOfPath(path);
        Enter(Call::Open, device);
        const OsHandle h = inner_.CreateFileA(path, access, share, disposition, flags);
        std::lock_guard<std::mutex> lock(mutex_);
        // A failed open leaves no entry, so kInvalidHandle never maps to a device.
        if (h != kInvalidHandle) devices_[h] = device;
        return h;
    }
    bool CloseHandle(OsHandle h) override {
        // DeviceOf() takes and drops mutex_ before Enter() takes it again. The mutex is not
        // recursive, so neither may be called with it held.
        Enter(Call::Close, DeviceOf(h));
        const bool ok = inner_.CloseHandle(h);
        std::lock_guard<std::mutex> lock(mutex_);
        // Removes the name whether or not the close succeeded. Event handles were never recorded,
        // and for them the erase does nothing.
        devices_.erase(h);
        return ok;
    }
    bool ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                  Overlapped* ov) override {
        Enter(Call::Read, DeviceOf(h));
        return inner_.ReadFile(h, buffer, length, done, ov);
    }
    bool WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                   Overlapped* ov) override {
        Enter(Call::Write, DeviceOf(h));
        return inner_.WriteFile(h, buffer, length, done, ov);
    }
    bool PeekNamedPipe(OsHandle h, void* buffer, uint32_t size, uint32_t* read, uint32_t* total,
                       uint32_t* left) override {
        // Peeking shares the Read group, so an armed Read also stops a receive that looks into the
        // pipe before it reads.
        Enter(Call::Read, DeviceOf(h));
        return inner_.PeekNamedPipe(h, buffer, size, read, total, left);
    }
    OsHandle CreateEventA() override { return inner_.CreateEventA(); }
    uint32_t WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                    uint32_t ms) override {
        // Bypasses the gate: the wait takes a list of handles and none of them names a device for
        // certain, so waiting is neither held nor counted.
        return inner_.WaitForMultipleObjects(count, handles, waitAll, ms);
    }
    bool CancelIo(OsHandle h) override {
        Enter(Call::Other, DeviceOf(h));
        return inner_.CancelIo(h);
    }
    bool GetOverlappedResult(OsHandle h, Overlapped* ov, uint32_t* done, bool wait) override {
        Enter(Call::Other, DeviceOf(h));
        return inner_.GetOverlappedResult(h, ov, done, wait);
    }
    bool DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* returned) override {
        Enter(Call::Control, DeviceOf(h));
        return inner_.DeviceIoControl(h, code, in, inSize, out, outSize, returned);
    }
    uint32_t GetLastError() override { return inner_.GetLastError(); }

  private:
    // "\\?\sim#NAME#{GUID}..." -> NAME
    static std::string DeviceOfPath(const std::string& path) {
        // A path without this marker yields an empty name, which Enter() ignores.
        const size_t start = path.find("sim#");
        if (start == std::string::npos) return {};
        const size_t end = path.find('#', start + 4);
        // For "sim#logger0#{...}" with start at 4, end is 15 and the length 15 - 4 - 4 = 7 gives
        // "logger0". With no second '#', npos as the length takes the rest of the path.
        return path.substr(start + 4, end == std::string::npos ? end : end - start - 4);
    }
    // Gives an empty name for a handle that CreateFileA did not record, such as an event, so
    // Enter() lets its calls pass.
    std::string DeviceOf(OsHandle h) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = devices_.find(h);
        return it == devices_.end() ? std::string() : it->second;
    }
    // Runs ahead of each forwarded call that concerns a device. It first counts the call if
    // another one is being held on the armed device, then decides whether this call is the one to
    // hold. The caller blocks here, before the simulated backend has seen the operation.
    void Enter(Call call, const std::string& device) {
        if (device.empty()) return;
        std::unique_lock<std::mutex> lock(mutex_);
        // The held call does not count itself, since holding_ is still false when it passes this
        // line.
        if (holding_ && device == armedDevice_) ++enteredWhileHeld_;
        if (!armed_ || call != armedCall_ || device != armedDevice_) return;
        // Disarmed before waiting, so a second matching call is counted but not held too.
        armed_ = false;
        holding_ = true;
        changed_.notify_all();
        // Waiting gives up mutex_, which lets other threads enter and be counted and lets
        // Release() set the flag.
        changed_.wait(lock, [this] { return released_; });
        // A call that waits for the held one to finish can only arrive after this line, so it
        // leaves the count at 0.
        holding_ = false;
    }

    OsBackend& inner_;
    // Guards the fields below. It is not held while a call runs in inner_; otherwise the gate
    // itself would make the slots wait for each other and spoil what the test measures.
    std::mutex mutex_;
    // Announces two changes: holding_ becoming true, for WaitHeld(), and released_ becoming true,
    // for the held call.
    std::condition_variable changed_;
    std::map<OsHandle, std::string> devices_;
    bool armed_ = false;
    bool holding_ = false;
    bool released_ = false;
    Call armedCall_ = Call::Other;
    std::string armedDevice_;
    int enteredWhileHeld_ = 0;
};

enum class Export { Open, Close, Snd, Rcv, Vend };

// Gives the five exports one signature, so a test case can name any two of them and compare plain
// numbers. Closing reports 0 here regardless of what happened inside.
int32_t CallExport(Export e, int32_t slot) {
    unsigned char frame[64] = {0x5A};
    uint32_t got = 0;
    switch (e) {
        case Export::Open:
            return HxLinkKit_OpenDevice(slot);
        case Export::Close:
            HxLinkKit_CloseDevice(slot);
            return 0;
        case Export::Snd:
            return HxLinkKit_SndData(slot, frame, 64);
        case Export::Rcv:
            return HxLinkKit_RcvData(slot, frame, 2, &got, 0);
        case Export::Vend:
            return HxLinkKit_VendReq(slot, 0);
    }
    // Reached only by a value without a case above. No test case expects 99, so such a call would
    // show up as a wrong result.
    return 99;
}

// The platform call at which an export first touches the logger's handles.
Call FirstCallOf(Export e) {
    // This must match what the export really does: if the armed kind of call never comes,
    // WaitHeld() times out and the test fails on its check of held.
    switch (e) {
        case Export::Open:
            return Call::Open;
        case Export::Close:
            return Call::Close;
        case Export::Snd:
            return Call::Write;
        case Export::Rcv:
            return Call::Read;
        case Export::Vend:
            return Call::Control;
    }
    return Call::Other;
}

// One pair of exports that meet on slot 0, with the values CallExport() must return for each.
struct SerialCase {
    const char* name;
    Export first;   // held in the platform layer
    Export second;  // same slot, started while the first is held
    int32_t firstResult;
    // Shows the order as well: in CloseThenSend the send gets -1 because the close ahead of it has
    // finished by the time it runs.
    int32_t secondResult;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const SerialCase& c, std::ostream* os) {
    *os << c.name;
}

class SlotThreads : public LinkTest, public ::testing::WithParamInterface<SerialCase> {
  protected:
    // The gate keeps a reference to sim, which belongs to the base class and is therefore ready
    // before the gate is built.
    SlotThreads() : gate(sim) {}
    void SetUp() override {
        LinkTest::SetUp();
        // Set after the base SetUp(), so the gate is the backend in place when the test body
        // starts. From here on the library's platform calls go through it to sim.
        SetBackend(&gate);
    }
    GateBackend gate;
};

TEST_P(SlotThreads, SameSlotWaitsOtherSlotRunsOn) {
    const SerialCase& c = GetParam();
    // Both loggers answer every write with one frame at once.
    for (const char* name : {"logger0", "logger1"})
        Attach(name, DriverMode::OverlappedPipes)->otherwise =
            Step{WriteOutcome{}, {Reply{Frame(0x11)}}};
    ASSERT_EQ(HxLinkKit_GetConnectNum(), 2);
    ASSERT_EQ(HxLinkKit_OpenDevice(1), 0);
    // For an Open case slot 0 stays closed, because opening it is the call to be held.
    if (c.first != Export::Open) {
        ASSERT_EQ(HxLinkKit_OpenDevice(0), 0);
        unsigned char command[64] = {0x01};
        ASSERT_EQ(HxLinkKit_SndData(0, command, 64), 0);  // an answer waits on slot 0
    }

    // Armed only after the preparation. Earlier, the open or send above could be caught on this
    // thread, and nobody would be left to release it.
    gate.Arm(FirstCallOf(c.first), "logger0");
    // The async policy forces a thread of its own. A deferred call would not start until get() and
    // would never reach the gate.
    auto first = std::async(std::launch::async, [&] { return CallExport(c.first, 0); });
    const bool held = gate.WaitHeld(10000);
    // Declared outside the block so that its result can be read after the release. It has no state
    // if nothing was held, and the check of held ends the test before get() in that case.
    std::future<int32_t> second;
    bool otherSlotRan = false;
    if (held) {
        std::promise<void> started;
        second = std::async(std::launch::async, [&] {
            started.set_value();
            return CallExport(c.second, 0);
        });
        // Shows that the second thread is running, not that it is already inside the library.
        started.get_future().wait();
        // Started after the second call, a call on slot 1 still ends while slot 0 is busy.
        auto other = std::async(std::launch::async, [] {
            unsigned char frame[64] = {0x22};
            return HxLinkKit_SndData(1, frame, 64);
        });
        otherSlotRan = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                       other.get() == 0;
        // A zero wait only polls the state, so this does not block while the second call is
        // rightly still waiting.
        EXPECT_NE(second.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << "the second call on slot 0 ended while the first was still inside";
    }
    // Must come before the ASSERT below. A failed ASSERT leaves the function, and the future's
    // destructor then waits for its thread, which would still be stuck in the gate.
    gate.Release();
    ASSERT_TRUE(held) << "the first call never reached the platform";
    EXPECT_TRUE(otherSlotRan) << "slot 1 waited for slot 0";
    EXPECT_EQ(first.get(), c.firstResult);
    EXPECT_EQ(second.get(), c.secondResult);
    // Read after both calls have ended, so the count is final. Without a lock per slot, the second
    // call could reach logger0 during the hold and make it 1 or more.
    EXPECT_EQ(gate.EnteredWhileHeld(), 0);

    HxLinkKit_CloseDevice(0);
    HxLinkKit_CloseDevice(1);
    // Slot 0 may already be closed by the case itself, so the close above also covers closing a
    // slot twice.
    EXPECT_EQ(sim.OpenHandleCount(), 0) << "a handle was lost on the way";
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SlotThreads,
    ::testing::Values(SerialCase{"OpenThenOpen", Export::Open, Export::Open, 0, 0},
                      SerialCase{"ReceiveThenClose", Export::Rcv, Export::Close, 0, 0},
                      SerialCase{"SendThenSend", Export::Snd, Export::Snd, 0, 0},
                      SerialCase{"ControlThenReceive", Export::Vend, Export::Rcv, 0, 0},
                      SerialCase{"CloseThenSend", Export::Close, Export::Snd, 0, -1}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hxlink::test
