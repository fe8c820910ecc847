// The mailslot client on POSIX: a mailslot name maps to the viewer's datagram socket.
//
// The caller never waits for the viewer. A write puts the message at the end of an in-process
// queue that one sender thread delivers, in order, as fast as the viewer's socket takes it, so a
// viewer that falls behind for a while loses nothing. The queue holds at most kQueueLimit
// messages; a write that finds it full fails and its message is dropped (later ones queue again
// once there is room).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hx::mailslot {

constexpr size_t kQueueLimit = 65536;

// Checks that a viewer is bound at the socket of "\\.\mailslot\NAME" in a folder, and on a
// socket, owned by this user; -1 when not. The handle names that socket for Write.
intptr_t Open(const std::u16string& name);
// Queues one message for the socket; false (nothing written) when the queue is full or the
// handle or message is bad.
bool Write(intptr_t handle, const void* data, uint32_t length, uint32_t* written);
void Close(intptr_t handle);

// Waits up to limit for every queued message to be handed to its socket; true when the queue is
// empty. Called on the way out of the program; a viewer that stopped reading costs at most limit.
bool Drain(std::chrono::milliseconds limit);

}  // namespace hx::mailslot
