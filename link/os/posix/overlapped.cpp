// Overlapped transfers, events and their waits. A transfer that cannot complete at once stays
// pending and progresses only inside the waits of its owner, which poll its socket for real.
#include <poll.h>

#include <thread>
#include <vector>

#include "link/os/posix/backend.h"
#include "link/os/posix/socket.h"

namespace hxlink::posix {

namespace {

// Longest single poll inside a wait, so a cancel from elsewhere is seen soon.
constexpr int kPollSliceMs = 50;
constexpr uint32_t kMaxWaitObjects = 64;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Searches the pending transfers one by one for one tied to this event; the caller must hold
// table.mutex. If several share the event, it returns whichever the map yields first, and null if
// none does.
Overlapped* PendingFor(HandleTable& table, OsHandle event) {
    for (auto& [ov, op] : table.pending)
        if (op.event == event) return ov;
    return nullptr;
}

}  // namespace

OsHandle PosixBackend::CreateEventA() {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.Add(std::make_shared<Event>());
}

// Makes one nonblocking attempt under the table lock and parks the transfer in table.pending if
// the socket is not ready. The table keeps the raw buffer and ov pointers, so both must stay valid
// until the transfer ends.
bool PosixBackend::StartOverlapped(OsHandle h, bool isRead, void* buffer, uint32_t length,
                                   uint32_t* done, Overlapped* ov) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto file = table.Find<File>(h);
    if (!file) return Fail(kErrorInvalidHandle);
    std::shared_ptr<Event> event;
    if (ov->event != 0) {
        event = table.Find<Event>(ov->event);
        if (!event) return Fail(kErrorInvalidHandle);
        // Cleared before the attempt, so that a signal left from an earlier transfer cannot end a
        // wait for this one.
        event->signalled = false;
    }
    table.pending.erase(ov);  // a record reused before its transfer ended: forget the old one

    uint32_t n = 0;
    uint32_t error = 0;
    const Io io = length == 0 ? Io::Done
                  : isRead    ? TryRecv(file->fd, buffer, length, &n, &error)
                              : TrySend(file->fd, buffer, length, &n, &error);
    if (io == Io::WouldBlock) {
        PendingOp op;
        op.file = h;
        op.fileObj = file;
        op.isRead = isRead;
        op.buffer = buffer;
        op.length = length;
        op.event = ov->event;
        // CancelIo compares this id, so a thread cancels only transfers it started itself.
        op.thread = std::this_thread::get_id();
        table.pending[ov] = std::move(op);
        ov->internal = kStatusPending;
        ov->internalHigh = 0;
        // Pending is reported as a failure with its own code; the caller must tell kErrorIoPending
        // from a real error.
        return Fail(kErrorIoPending);
    }
    ov->internal = io == Io::Done ? 0 : error;
    ov->internalHigh = io == Io::Done ? n : 0;
    if (event) event->signalled = true;
    if (io == Io::Failed) return Fail(error);
    if (done != nullptr) *done = n;
    return true;
}

// Each pass steps the pending transfers behind the events under the lock, tests the events, then
// polls the sockets that are still not ready with the lock released. Transfers move forward here
// because the waiting thread performs them itself.
uint32_t PosixBackend::WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                              uint32_t ms) {
    if (count == 0 || count > kMaxWaitObjects || handles == nullptr) {
        SetEmulatedLastError(kErrorInvalidParameter);
        return kWaitFailed;
    }
    const int64_t deadline = ms == kInfinite ? -1 : MonotonicMs() + ms;
    HandleTable& table = Handles();
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<File>> keep;  // the sockets stay open while we poll them
        {
            std::lock_guard<std::mutex> lock(table.mutex);
            bool all = true;
            // Stays -1 until a signalled event is found, then keeps the lowest index. With events
            // 1 and 2 of three signalled and waitAll false, the result is kWaitObject0 + 1. The
            // loop still visits the remaining handles, so their transfers are stepped too.
            int64_t first = -1;
            for (uint32_t i = 0; i < count; ++i) {
                auto event = table.Find<Event>(handles[i]);
                if (!event) {
                    SetEmulatedLastError(kErrorInvalidHandle);
                    return kWaitFailed;
                }
                Overlapped* ov = event->signalled ? nullptr : PendingFor(table, handles[i]);
                if (ov != nullptr && !table.Step(ov)) {
                    const PendingOp& op = table.pending.at(ov);
                    fds.push_back(
                        {op.fileObj->fd, static_cast<short>(op.isRead ? POLLIN : POLLOUT), 0});
                    keep.push_back(op.fileObj);
                }
                // Read again after Step, which may just have ended the transfer.
                if (event->signalled) {
                    if (first < 0) first = i;
                } else {
                    all = false;
                }
            }
            if (waitAll ? all : first >= 0)
                return kWaitObject0 + static_cast<uint32_t>(waitAll ? 0 : first);
        }
        int slice = kPollSliceMs;
        // The time is checked after the events, so ms = 0 still makes one full pass before timing
        // out. With ms = 120 the polls last at most about 50, 50 and 20 ms.
        if (deadline >= 0) {
            const int64_t left = deadline - MonotonicMs();
            if (left <= 0) return kWaitTimeout;
            if (left < slice) slice = static_cast<int>(left);
        }
        // The result is not needed, since the next pass tries every unfinished transfer again.
        // With no sockets to poll this is a plain sleep for the slice.
        poll(fds.data(), fds.size(), slice);
    }
}

bool PosixBackend::CancelIo(OsHandle h) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (!table.Find<File>(h)) return Fail(kErrorInvalidHandle);
    // Gathered first, so that Complete is not called while the map is being walked.
    std::vector<Overlapped*> cancelled;
    const std::thread::id self = std::this_thread::get_id();
    for (auto& [ov, op] : table.pending)
        if (op.file == h && op.thread == self) cancelled.push_back(ov);
    for (Overlapped* ov : cancelled) table.Complete(ov, kErrorOperationAborted, 0);
    return true;
}

// The transfer is identified by ov alone; the handle is ignored. With wait set there is no overall
// time limit: the loop runs until Step reports the end.
bool PosixBackend::GetOverlappedResult(OsHandle, Overlapped* ov, uint32_t* done, bool wait) {
    if (done != nullptr) *done = 0;
    if (ov == nullptr) return Fail(kErrorInvalidParameter);
    HandleTable& table = Handles();
    for (;;) {
        std::shared_ptr<File> file;
        short events = 0;
        {
            std::lock_guard<std::mutex> lock(table.mutex);
            if (table.Step(ov)) {
                if (done != nullptr) *done = static_cast<uint32_t>(ov->internalHigh);
                if (ov->internal == 0) return true;
                return Fail(static_cast<uint32_t>(ov->internal));
            }
            if (!wait) return Fail(kErrorIoIncomplete);
            const PendingOp& op = table.pending.at(ov);
            // The shared pointer is copied under the lock because op may vanish once it is
            // released, while the descriptor must stay open for the poll.
            file = op.fileObj;
            events = static_cast<short>(op.isRead ? POLLIN : POLLOUT);
        }
        WaitFor(file->fd, events, MonotonicMs() + kPollSliceMs);
    }
}

}  // namespace hxlink::posix
