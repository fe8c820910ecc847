#include "sim/backend/sim_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "link/common/driver_mode.h"
#include "link/common/win_errors.h"

namespace hxlink::sim {
namespace {

// Test for this before comparing times: as a plain number, -1 would look like a moment already
// past.
constexpr int64_t kNever = -1;
// A pending transfer's record holds its id in `internal`, a finished one its Windows error code
// (0: success), as Windows keeps the status there; ids start above every error code.
constexpr uintptr_t kFirstOpId = 0x40000000;

// readyMs is an absolute clock time, not a delay: a reply with delayMs 20 to a write at 100 is
// stored as 120.
struct Queued {
    std::vector<uint8_t> bytes;
    int64_t readyMs;
};

struct DevEntry {
    std::string name;
    DriverMode mode;
    std::shared_ptr<Device> device;
    std::string path;
    bool attached = true;
    std::deque<Queued> replies;  // ordered by readyMs, equal times in arrival order
};

// The kind decides how a handle may be used: Find rejects a mismatch, and CloseHandle refuses a
// Set, which has its own destroy call.
enum class Kind { Set, File, Event };

// One type serves all three kinds so that they share a single handle space; only the fields
// grouped under the object's own kind carry meaning.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    Kind kind;
    // Set: a snapshot of the class's present members, by name.
    Guid guid{};
    // Indices handed out by enumeration refer to this vector, so later attaches and detaches do
    // not shift them.
    std::vector<std::shared_ptr<DevEntry>> members;
    // File
    std::shared_ptr<DevEntry> dev;
    Endpoint endpoint = Endpoint::Device;
    bool overlapped = false;
    // Event
    bool signalled = false;
};

// ReadFile and WriteFile fill the first six fields by position, so their order matters. The buffer
// belongs to the caller and must stay valid until a read has finished, because data is copied into
// it only then.
struct Op {
    OsHandle file;
    OsHandle event;
    bool isRead;
    uint8_t* buffer;
    uint32_t length;
    std::shared_ptr<DevEntry> dev;
    // The default initialiser runs where the Op is built, inside ReadFile or WriteFile, so it
    // captures the calling thread. CancelIo compares against it.
    std::thread::id thread = std::this_thread::get_id();  // the thread that started it
    // Writes: decided when they start.
    int64_t completeAtMs = kNever;
    // The result planned when the write started; Complete copies it to the outcome fields unless
    // the device has gone by then.
    bool writeOk = true;
    uint32_t writeBytes = 0;
    // Outcome.
    bool done = false;
    // This and the two fields below mean something only once done is true.
    bool ok = false;
    uint32_t bytes = 0;
    uint32_t error = 0;
};

}  // namespace

struct SimBackend::State {
    explicit State(hx::VirtualClock& c) : clock(c) {}

    hx::VirtualClock& clock;
    mutable std::mutex mutex;
    // The map's name order is also the member order of the sets built from it.
    std::map<std::string, std::shared_ptr<DevEntry>> devices;  // attached ones, by name
    // Map nodes keep their address when others are inserted, so a pointer from Find stays good
    // until that handle is erased.
    std::map<OsHandle, Object> objects;
    // Counts up by 4 and is never wound back: 0x1000, 0x1004, 0x1008. A closed handle's value is
    // not handed out again soon, so stale use is caught.
    OsHandle nextHandle = 0x1000;
    // Finished transfers stay here until GetOverlappedResult collects them, even when their file
    // has been closed.
    std::map<uintptr_t, Op> ops;
    uintptr_t nextOp = kFirstOpId;

    bool failCreateEvent = false;
    // Compared with the zero-based position in a set; -1 matches no member.
    int32_t failDetailAtMember = -1;
    bool failClassDevs = false;
    bool failWait = false;
    bool completeDespiteCancel = false;

    // A platform fault is switched under the lock, as the I/O that looks at it may run meanwhile.
    template <typename T>
    void SetFault(T& fault, T value) {
        std::lock_guard<std::mutex> lock(mutex);
        fault = value;
    }

    std::vector<OpenCall> openCalls;
    std::vector<Guid> classQueries;
    std::vector<ControlCall> controlCalls;
    int cancelCount = 0;

    OsHandle NewHandle(Object o) {
        const OsHandle h = nextHandle;
        nextHandle += 4;
        objects.emplace(h, std::move(o));
        return h;
    }

    // The pipe behind h for a transfer on endpoint; nullptr with the last error set when the
    // handle, its direction, the record or the device does not allow one.
    Object* PipeFor(OsHandle h, Endpoint endpoint, const Overlapped* overlapped) {
        Object* f = Find(h, Kind::File);
        const uint32_t error = !f                             ? kErrorInvalidHandle
                               : f->endpoint != endpoint      ? kErrorInvalidFunction
                               : f->overlapped && !overlapped ? kErrorInvalidParameter
                               : !Live(*f->dev)               ? kErrorDeviceNotConnected
                                                              : kErrorSuccess;
        if (error == kErrorSuccess) return f;
        SetEmulatedLastError(error);
        return nullptr;
    }

    int CountOf(Kind kind) const {
        return static_cast<int>(
            std::count_if(objects.begin(), objects.end(),
                          [kind](const auto& o) { return o.second.kind == kind; }));
    }

    // Gives null both for an unknown handle and for one of another kind, so callers report either
    // as an invalid handle.
    Object* Find(OsHandle h, Kind kind) {
        auto it = objects.find(h);
        return it != objects.end() && it->second.kind == kind ? &it->second : nullptr;
    }

    // A device can go in two ways: the test detaches it, or the device itself stops being present.
    // Both must count, so check through here rather than reading `attached` alone.
    static bool Live(const DevEntry& d) { return d.attached && d.device->Present(); }

    // Moves the bytes out of replies. Inserting after equal times keeps arrival order: for a write
    // at 100 with delays 30, 10 and 10, the queue becomes 110, 110, 130, with the two equal ones
    // in the order given.
    void Queue(DevEntry& d, std::vector<Reply>& replies, int64_t writeMs) {
        for (Reply& r : replies) {
            Queued q{std::move(r.bytes), writeMs + r.delayMs};
            auto pos = std::upper_bound(d.replies.begin(), d.replies.end(), q.readyMs,
                                        [](int64_t t, const Queued& e) { return t < e.readyMs; });
            d.replies.insert(pos, std::move(q));
        }
    }

    // Hands the first queued message to a 64-byte (or other) read; a longer one is cut.
    static uint32_t Deliver(DevEntry& d, uint8_t* buffer, uint32_t length) {
        // The queue must not be empty. The whole message leaves it even if only part fits: a
        // 100-byte message read with length 64 gives 64 bytes and the other 36 are dropped.
        Queued q = std::move(d.replies.front());
        d.replies.pop_front();
        const auto n = static_cast<uint32_t>(std::min<size_t>(length, q.bytes.size()));
        // Skips the copy for zero bytes, when the buffer may be null and memcpy must not be given
        // it.
        if (n) std::memcpy(buffer, q.bytes.data(), n);
        return n;
    }

    // An event that is zero, unknown or already closed is passed over silently.
    void Signal(OsHandle event) {
        if (Object* e = Find(event, Kind::Event)) e->signalled = true;
    }

    // When a pending transfer completes: now for a device that has gone, kNever if not foreseen.
    int64_t CompletionTime(const Op& op) {
        // Nothing is cached: a pending read has no time of its own and follows the head of the
        // queue, so a reply queued later can turn kNever into a real time.
        if (op.done) return clock.NowMs();
        if (!Live(*op.dev)) return clock.NowMs();
        if (!op.isRead) return op.completeAtMs;
        return op.dev->replies.empty() ? kNever : op.dev->replies.front().readyMs;
    }

    // For a read on a live device the caller must know that a reply is queued, because Deliver
    // takes the front unchecked. Settle and GetOverlappedResult make sure through CompletionTime.
    void Complete(Op& op) {
        if (op.done) return;
        op.done = true;
        // Comes first so that losing the device overrides a write outcome already decided as a
        // success.
        if (!Live(*op.dev)) {
            op.ok = false;
            op.bytes = 0;
            op.error = kErrorDeviceNotConnected;
        } else if (op.isRead) {
            op.ok = true;
            op.bytes = Deliver(*op.dev, op.buffer, op.length);
        } else {
            op.ok = op.writeOk;
            op.bytes = op.writeOk ? op.writeBytes : 0;
            op.error = op.writeOk ? 0 : kErrorGenFailure;
        }
        Signal(op.event);
    }

    // Overwrites the outcome without looking at done, so callers check that first. The record
    // stays in ops for GetOverlappedResult to collect.
    void Abort(Op& op, uint32_t error) {
        op.done = true;
        op.ok = false;
        op.bytes = 0;
        op.error = error;
        Signal(op.event);
    }

    // Completes op if its time has come on the clock.
    void Settle(Op& op) {
        if (op.done) return;
        const int64_t t = CompletionTime(op);
        if (t != kNever && t <= clock.NowMs()) Complete(op);
    }

    // Ids rise, so if several transfers share the event this finds the oldest one still pending.
    Op* OpForEvent(OsHandle event) {
        for (auto& [id, op] : ops) {
            if (op.event == event && !op.done) return &op;
        }
        return nullptr;
    }

    // Limits what the device claims to the length sent: for 64 bytes, accepted -1 gives 64, 10
    // gives 10 and 100 gives 64.
    uint32_t WriteBytes(const WriteOutcome& o, uint32_t length) {
        if (o.accepted < 0) return length;
        return std::min(static_cast<uint32_t>(o.accepted), length);
    }
};

// State keeps a reference to the clock, which must therefore outlive the backend.
SimBackend::SimBackend(hx::VirtualClock& clock) : state_(std::make_unique<State>(clock)) {}

// Defined here because unique_ptr needs the complete State type to destroy it.
SimBackend::~SimBackend() = default;

std::string SimBackend::DevicePathFor(const std::string& name, DriverMode mode) {
    return "\\\\?\\sim#" + name + "#" + GuidText(InterfaceGuid(mode));
}

void SimBackend::Attach(const std::string& name, DriverMode mode, std::shared_ptr<Device> device) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto& slot = state_->devices[name];
    if (slot) slot->attached = false;
    slot = std::make_shared<DevEntry>();
    slot->name = name;
    slot->mode = mode;
    slot->device = std::move(device);
    slot->path = DevicePathFor(name, mode);
}

void SimBackend::Detach(const std::string& name) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->devices.find(name);
    if (it == state_->devices.end()) return;
    // Must be set as well as erasing, since open handles still hold the entry. Pending transfers
    // are not ended here; they fail when next settled or waited on.
    it->second->attached = false;
    state_->devices.erase(it);
}

void SimBackend::DetachAll() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& [name, d] : state_->devices) d->attached = false;
    state_->devices.clear();
}

void SimBackend::FailCreateEvent(bool fail) {
    state_->SetFault(state_->failCreateEvent, fail);
}

void SimBackend::FailDetailAtMember(int32_t member) {
    state_->SetFault(state_->failDetailAtMember, member);
}

void SimBackend::FailClassDevs(bool fail) {
    state_->SetFault(state_->failClassDevs, fail);
}

void SimBackend::FailWait(bool fail) {
    state_->SetFault(state_->failWait, fail);
}

void SimBackend::CompleteDespiteCancel(bool late) {
    state_->SetFault(state_->completeDespiteCancel, late);
}

int SimBackend::OpenHandleCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(state_->objects.size()) - state_->CountOf(Kind::Set);
}

int SimBackend::OpenSetCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->CountOf(Kind::Set);
}

int SimBackend::PendingCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Includes transfers that have finished but whose result was not fetched. One that completes
    // at once never enters ops.
    return static_cast<int>(state_->ops.size());
}

std::vector<std::string> SimBackend::OpenedPaths() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<std::string> paths;
    for (const OpenCall& c : state_->openCalls) paths.push_back(c.path);
    return paths;
}

std::vector<OpenCall> SimBackend::OpenCalls() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->openCalls;
}

std::vector<Guid> SimBackend::ClassQueries() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->classQueries;
}

std::vector<ControlCall> SimBackend::ControlCalls() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->controlCalls;
}

int SimBackend::CancelCount() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->cancelCount;
}

// --- enumeration ---

OsHandle SimBackend::SetupDiGetClassDevs(const Guid& classGuid) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->classQueries.push_back(classGuid);
    if (state_->failClassDevs) {
        SetEmulatedLastError(kErrorGenFailure);
        return kInvalidHandle;
    }
    Object set(Kind::Set);
    set.guid = classGuid;
    for (auto& [name, d] : state_->devices) {
        if (SameGuid(InterfaceGuid(d->mode), classGuid) && State::Live(*d))
            set.members.push_back(d);
    }
    SetEmulatedLastError(0);
    return state_->NewHandle(std::move(set));
}

bool SimBackend::SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& classGuid,
                                             uint32_t memberIndex, DeviceInterfaceData* data) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Object* s = state_->Find(set, Kind::Set);
    if (!s) return Fail(kErrorInvalidHandle);
    if (!data || data->cbSize != sizeof(DeviceInterfaceData)) return Fail(kErrorInvalidUserBuffer);
    // Asking with a class other than the set's own looks like the end of the list, not like a bad
    // argument.
    if (!SameGuid(s->guid, classGuid) || memberIndex >= s->members.size()) {
        return Fail(kErrorNoMoreItems);
    }
    data->interfaceClassGuid = classGuid;
    data->flags = 1;  // SPINT_ACTIVE
    // Carries the member to the detail call, one higher so that zero can mean a record never
    // filled in: member 0 is stored as 1, and the set's last member equals its size.
    data->reserved = memberIndex + 1;
    SetEmulatedLastError(0);
    return true;
}

// Meant to be called twice: with a null detail and size 0 to learn the size, then with a buffer
// whose leading cbSize field the caller has set.
bool SimBackend::SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data,
                                                 void* detail, uint32_t detailSize,
                                                 uint32_t* requiredSize) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Object* s = state_->Find(set, Kind::Set);
    if (!s) return Fail(kErrorInvalidHandle);
    if (!data || data->reserved == 0 || data->reserved > s->members.size()) {
        return Fail(kErrorInvalidParameter);
    }
    const auto member = static_cast<uint32_t>(data->reserved - 1);
    const std::string& path = s->members[member]->path;
    const auto need = static_cast<uint32_t>(kDetailPathOffset + path.size() + 1);
    // Written before the buffer is checked, so the calls that fail for size still report it. The
    // size counts the terminating zero.
    if (requiredSize) *requiredSize = need;
    if (!detail) return Fail(detailSize == 0 ? kErrorInsufficientBuffer : kErrorInvalidUserBuffer);
    uint32_t cbSize = 0;
    // Copied out because detail is untyped and may be unaligned, and only when the buffer is large
    // enough to hold the field.
    if (detailSize >= sizeof cbSize) std::memcpy(&cbSize, detail, sizeof cbSize);
    if (cbSize != kDetailFixedSize) return Fail(kErrorInvalidUserBuffer);
    if (detailSize < need) return Fail(kErrorInsufficientBuffer);
    // Placed after the size checks so the injected fault hits only the real fetch; the size query
    // for that member still works.
    if (state_->failDetailAtMember == static_cast<int32_t>(member)) return Fail(kErrorGenFailure);
    std::memcpy(static_cast<uint8_t*>(detail) + kDetailPathOffset, path.c_str(), path.size() + 1);
    SetEmulatedLastError(0);
    return true;
}

bool SimBackend::SetupDiDestroyDeviceInfoList(OsHandle set) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->Find(set, Kind::Set)) return Fail(kErrorInvalidHandle);
    state_->objects.erase(set);
    return true;
}

// --- files ---

OsHandle SimBackend::CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                                 uint32_t creationDisposition, uint32_t flagsAndAttributes) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::string p = path ? path : "";
    state_->openCalls.push_back(
        OpenCall{p, desiredAccess, shareMode, creationDisposition, flagsAndAttributes});
    for (auto& [name, d] : state_->devices) {
        if (p.compare(0, d->path.size(), d->path) != 0) continue;
        const std::string suffix = p.substr(d->path.size());
        Endpoint ep;
        if (suffix.empty()) {
            ep = Endpoint::Device;
        } else if (suffix == PipeSuffix(d->mode, kWritePipeNo)) {
            ep = Endpoint::WritePipe;
        } else if (suffix == PipeSuffix(d->mode, kReadPipeNo)) {
            ep = Endpoint::ReadPipe;
        } else {
            continue;
        }
        if (!State::Live(*d)) break;
        if (!d->device->AllowOpen(ep)) {
            SetEmulatedLastError(kErrorAccessDenied);
            return kInvalidHandle;
        }
        Object f(Kind::File);
        f.dev = d;
        f.endpoint = ep;
        f.overlapped = (flagsAndAttributes & kFileFlagOverlapped) != 0;
        SetEmulatedLastError(0);
        return state_->NewHandle(std::move(f));
    }
    SetEmulatedLastError(kErrorFileNotFound);
    return kInvalidHandle;
}

bool SimBackend::CloseHandle(OsHandle h) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->objects.find(h);
    if (it == state_->objects.end() || it->second.kind == Kind::Set) {
        return Fail(kErrorInvalidHandle);
    }
    // Transfers on the file are aborted before the handle goes, so that their events are signalled
    // and nothing stays pending on a dead handle.
    if (it->second.kind == Kind::File) {
        for (auto& [id, op] : state_->ops) {
            if (op.file == h && !op.done) state_->Abort(op, kErrorOperationAborted);
        }
    }
    state_->objects.erase(it);
    return true;
}

bool SimBackend::ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                          Overlapped* overlapped) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (done) *done = 0;
    Object* f = s.PipeFor(h, Endpoint::ReadPipe, overlapped);
    if (!f) return false;
    DevEntry& d = *f->dev;
    auto* bytes = static_cast<uint8_t*>(buffer);
    const int64_t now = s.clock.NowMs();
    const bool ready = !d.replies.empty() && d.replies.front().readyMs <= now;

    if (!f->overlapped) {
        // Blocks until the device answers, bounded like the POSIX stand-in.
        if (d.replies.empty() || d.replies.front().readyMs > now + kSyncCallLimitMs) {
            s.clock.Advance(kSyncCallLimitMs);
            return Fail(kErrorSemTimeout);
        }
        s.clock.AdvanceTo(d.replies.front().readyMs);
        const uint32_t n = State::Deliver(d, bytes, length);
        if (done) *done = n;
        SetEmulatedLastError(0);
        return true;
    }
    if (ready) {
        const uint32_t n = State::Deliver(d, bytes, length);
        if (done) *done = n;
        overlapped->internal = 0;
        overlapped->internalHigh = n;
        s.Signal(overlapped->event);
        SetEmulatedLastError(0);
        return true;
    }
    if (Object* e = s.Find(overlapped->event, Kind::Event)) e->signalled = false;
    Op op{h, overlapped->event, true, bytes, length, f->dev};
    const uintptr_t id = s.nextOp++;
    s.ops.emplace(id, std::move(op));
    overlapped->internal = id;
    overlapped->internalHigh = 0;
    return Fail(kErrorIoPending);
}

bool SimBackend::WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                           Overlapped* overlapped) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (done) *done = 0;
    Object* f = s.PipeFor(h, Endpoint::WritePipe, overlapped);
    if (!f) return false;
    DevEntry& d = *f->dev;

    const int64_t now = s.clock.NowMs();
    std::vector<Reply> replies;
    const WriteOutcome o = d.device->OnWrite(static_cast<const uint8_t*>(buffer), length, replies);
    s.Queue(d, replies, now);
    const uint32_t accepted = s.WriteBytes(o, length);

    if (!f->overlapped) {
        if (o.never || o.delayMs > kSyncCallLimitMs) {
            s.clock.Advance(kSyncCallLimitMs);
            return Fail(kErrorSemTimeout);
        }
        s.clock.Advance(o.delayMs);
        if (o.fail) return Fail(kErrorGenFailure);
        if (done) *done = accepted;
        SetEmulatedLastError(0);
        return true;
    }
    if (!o.never && o.delayMs == 0) {
        if (o.fail) return Fail(kErrorGenFailure);
        if (done) *done = accepted;
        overlapped->internal = 0;
        overlapped->internalHigh = accepted;
        s.Signal(overlapped->event);
        SetEmulatedLastError(0);
        return true;
    }
    if (Object* e = s.Find(overlapped->event, Kind::Event)) e->signalled = false;
    Op op{h, overlapped->event, false, nullptr, length, f->dev};
    op.completeAtMs = o.never ? kNever : now + o.delayMs;
    op.writeOk = !o.fail;
    op.writeBytes = accepted;
    const uintptr_t id = s.nextOp++;
    s.ops.emplace(id, std::move(op));
    overlapped->internal = id;
    overlapped->internalHigh = 0;
    return Fail(kErrorIoPending);
}

// Looks without consuming: the message stays queued for ReadFile, and the clock does not move.
bool SimBackend::PeekNamedPipe(OsHandle h, void* buffer, uint32_t size, uint32_t* bytesRead,
                               uint32_t* totalBytesAvail, uint32_t* bytesLeftThisMessage) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    for (uint32_t* out : {bytesRead, totalBytesAvail, bytesLeftThisMessage})
        if (out) *out = 0;
    Object* f = s.Find(h, Kind::File);
    if (!f) return Fail(kErrorInvalidHandle);
    if (!buffer && size > 0) return Fail(kErrorInvalidParameter);
    DevEntry& d = *f->dev;
    if (!State::Live(d)) return Fail(kErrorDeviceNotConnected);
    SetEmulatedLastError(0);
    if (f->endpoint != Endpoint::ReadPipe) return true;  // nothing comes from the device there
    const int64_t now = s.clock.NowMs();
    uint32_t total = 0;
    for (const Queued& q : d.replies) {
        // The queue is sorted by time, so the first message not yet ready ends the count.
        if (q.readyMs > now) break;
        total += static_cast<uint32_t>(q.bytes.size());
    }
    if (total == 0) return true;
    const std::vector<uint8_t>& next = d.replies.front().bytes;
    const auto copied = static_cast<uint32_t>(std::min<size_t>(size, next.size()));
    if (copied) std::memcpy(buffer, next.data(), copied);
    if (bytesRead) *bytesRead = copied;
    if (totalBytesAvail) *totalBytesAvail = total;
    // Concerns the first message only. With messages of 10 and 64 bytes ready and size 4, 4 bytes
    // are copied, the total is 74 and 6 are left.
    if (bytesLeftThisMessage) *bytesLeftThisMessage = static_cast<uint32_t>(next.size()) - copied;
    return true;
}

// --- overlapped machinery ---

OsHandle SimBackend::CreateEventA() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->failCreateEvent) {
        SetEmulatedLastError(kErrorNotEnoughMemory);
        return kInvalidHandle;
    }
    SetEmulatedLastError(0);
    // Starts unsignalled and behaves as manual-reset: a wait does not clear it, only starting a
    // pending transfer on it does.
    return state_->NewHandle(Object(Kind::Event));
}

// Works out when each handle would be signalled, picks the moment that satisfies the wait, moves
// the clock there or to the limit, then settles what is due.
uint32_t SimBackend::WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                            uint32_t ms) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (s.failWait) {
        SetEmulatedLastError(kErrorGenFailure);
        return kWaitFailed;
    }
    if (count == 0 || !handles) {
        SetEmulatedLastError(kErrorInvalidParameter);
        return kWaitFailed;
    }
    const int64_t now = s.clock.NowMs();
    std::vector<int64_t> times(count);
    for (uint32_t i = 0; i < count; ++i) {
        Object* e = s.Find(handles[i], Kind::Event);
        if (!e) {
            SetEmulatedLastError(kErrorInvalidHandle);
            return kWaitFailed;
        }
        // An event already signalled counts as due now; one with no pending transfer has nothing
        // to signal it and counts as never.
        Op* op = e->signalled ? nullptr : s.OpForEvent(handles[i]);
        times[i] = e->signalled ? now : (op ? s.CompletionTime(*op) : kNever);
    }
    // Waiting for all takes the latest time, for any the earliest. From 100 with times 120 and 150
    // and ms 30, the limit is 130: any succeeds at 120, while all times out at 130.
    int64_t target = waitAll ? now : kNever;
    for (int64_t t : times) {
        if (waitAll) {
            // Once one handle can never be signalled the whole wait cannot succeed, so kNever
            // sticks whatever the later times are.
            if (t == kNever || target == kNever) {
                target = kNever;
            } else {
                target = std::max(target, t);
            }
        } else if (t != kNever && (target == kNever || t < target)) {
            target = t;
        }
    }
    // The sum is made in 64 bits, so even the largest ms does not wrap.
    const int64_t limit = now + ms;
    const bool satisfied = target != kNever && target <= limit;
    s.clock.AdvanceTo(satisfied ? target : limit);
    // Whatever is due by now completes, whether or not the wait as a whole was satisfied.
    for (auto& [id, op] : s.ops) {
        for (uint32_t i = 0; i < count; ++i) {
            // Matters on a timeout too: a transfer due within the limit is finished and its event
            // signalled, ready for the next wait.
            if (op.event == handles[i]) s.Settle(op);
        }
    }
    if (!satisfied) return kWaitTimeout;
    if (waitAll) return kWaitObject0;
    for (uint32_t i = 0; i < count; ++i) {
        // If several fall due at the same moment, the lowest index wins.
        if (times[i] == target) return kWaitObject0 + i;
    }
    return kWaitObject0;
}

bool SimBackend::CancelIo(OsHandle h) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (!s.Find(h, Kind::File)) return Fail(kErrorInvalidHandle);
    bool cancelled = false;
    const std::thread::id self = std::this_thread::get_id();
    for (auto& [id, op] : s.ops) {
        // Only what this thread started, as on Windows.
        if (op.file != h || op.thread != self) continue;
        // A transfer whose time has already come keeps its own result instead of being reported as
        // aborted.
        s.Settle(op);
        if (op.done) continue;
        // In late-cancel mode a transfer with a foreseeable end stays pending; one that would
        // never end is still aborted, or it would hang for good.
        if (s.completeDespiteCancel && s.CompletionTime(op) != kNever) continue;
        s.Abort(op, kErrorOperationAborted);
        cancelled = true;
    }
    // Counts calls, not transfers. A call that finds nothing to cancel still succeeds but is not
    // counted.
    if (cancelled) ++s.cancelCount;
    SetEmulatedLastError(0);
    return true;
}

bool SimBackend::GetOverlappedResult(OsHandle h, Overlapped* overlapped, uint32_t* done,
                                     bool wait) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    if (!overlapped) return Fail(kErrorInvalidParameter);
    if (overlapped->internal < kFirstOpId) {
        // Finished already (at once, or collected before): the record holds the outcome.
        const auto bytes = static_cast<uint32_t>(overlapped->internalHigh);
        if (done) *done = bytes;
        // The stored code is reported again on each repeated call, so collecting twice gives the
        // same outcome.
        if (overlapped->internal != 0) return Fail(static_cast<uint32_t>(overlapped->internal));
        SetEmulatedLastError(0);
        return true;
    }
    auto it = s.ops.find(overlapped->internal);
    // The id must belong to this file handle. The handle itself need not still be open, so
    // transfers aborted by CloseHandle can be collected.
    if (it == s.ops.end() || it->second.file != h) return Fail(kErrorInvalidParameter);
    Op& op = it->second;
    s.Settle(op);
    if (!op.done) {
        // The transfer and its id stay in place, so the caller can ask again later.
        if (!wait) return Fail(kErrorIoIncomplete);
        const int64_t t = s.CompletionTime(op);
        if (t == kNever) {
            // Nothing would ever end it; stop where a synchronous call would have given up.
            s.clock.Advance(kSyncCallLimitMs);
            s.Abort(op, kErrorSemTimeout);
        } else {
            s.clock.AdvanceTo(t);
            s.Complete(op);
        }
    }
    // Copied because op refers into the map and would dangle after the erase.
    const Op result = op;
    s.ops.erase(it);
    if (done) *done = result.bytes;
    // Replaces the id with the final code, which sends later calls to the record branch above
    // rather than to an erased transfer.
    overlapped->internal = result.ok ? 0 : result.error;
    overlapped->internalHigh = result.bytes;
    if (!result.ok) return Fail(result.error);
    SetEmulatedLastError(0);
    return true;
}

bool SimBackend::DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize,
                                 void* out, uint32_t outSize, uint32_t* returned) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& s = *state_;
    uint32_t localReturned = 0;
    // Gives the device a valid place to write the count even when the caller passed null.
    uint32_t* ret = returned ? returned : &localReturned;
    *ret = 0;
    Object* f = s.Find(h, Kind::File);
    if (!f) return Fail(kErrorInvalidHandle);
    if (f->endpoint != Endpoint::Device) return Fail(kErrorInvalidFunction);
    DevEntry& d = *f->dev;
    if (!State::Live(d)) return Fail(kErrorDeviceNotConnected);
    const auto* bytes = static_cast<const uint8_t*>(in);
    // Recorded once the handle and device checks pass and before the device answers, so requests
    // it rejects are listed too. The input is copied, as the caller's buffer may not last.
    s.controlCalls.push_back(ControlCall{
        d.path, code, bytes ? std::vector<uint8_t>(bytes, bytes + inSize) : std::vector<uint8_t>{},
        outSize});
    uint32_t error = 0;
    if (!d.device->OnControl(code, bytes, inSize, static_cast<uint8_t*>(out), outSize, ret,
                             &error)) {
        // A device that fails without naming an error still yields a nonzero code.
        return Fail(error ? error : kErrorGenFailure);
    }
    SetEmulatedLastError(0);
    return true;
}

uint32_t SimBackend::GetLastError() {
    // Not every success resets this: CloseHandle, for one, leaves the earlier code, so read it
    // only after a call that failed.
    return EmulatedLastError();
}

}  // namespace hxlink::sim
