#include "link/os/posix/backend.h"

#include "link/os/posix/socket.h"

namespace hxlink {

OsBackend& PlatformBackend() {
    static posix::PosixBackend* backend = new posix::PosixBackend;
    return *backend;
}

namespace posix {

uint32_t PosixBackend::GetLastError() {
    return EmulatedLastError();
}

HandleTable& Handles() {
    // Never destroyed: a handle may still be closed while the process exits.
    static HandleTable* table = new HandleTable;
    return *table;
}

OsHandle HandleTable::Add(Object object) {
    while (objects.count(next) != 0 || next == 0 || next == kInvalidHandle) next += 4;
    const OsHandle h = next;
    next += 4;
    objects.emplace(h, std::move(object));
    return h;
}

void HandleTable::Complete(Overlapped* ov, uint32_t error, uint32_t bytes) {
    auto it = pending.find(ov);
    if (it == pending.end()) return;
    const OsHandle event = it->second.event;
    pending.erase(it);
    ov->internal = error;
    ov->internalHigh = bytes;
    if (auto ev = Find<Event>(event)) ev->signalled = true;
}

bool HandleTable::Step(Overlapped* ov) {
    auto it = pending.find(ov);
    if (it == pending.end()) return true;
    PendingOp& op = it->second;
    uint32_t n = 0;
    uint32_t error = 0;
    const Io io = op.isRead ? TryRecv(op.fileObj->fd, op.buffer, op.length, &n, &error)
                            : TrySend(op.fileObj->fd, op.buffer, op.length, &n, &error);
    if (io == Io::WouldBlock) return false;
    Complete(ov, io == Io::Done ? 0 : error, io == Io::Done ? n : 0);
    return true;
}

}  // namespace posix
}  // namespace hxlink
