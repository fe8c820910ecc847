// The mailslot client on POSIX: a mailslot name maps to the viewer's datagram socket.
#pragma once

#include <cstdint>
#include <string>

namespace hx::mailslot {

// A connection to the viewer's socket for "\\.\mailslot\NAME"; -1 when none is bound there.
intptr_t Open(const std::u16string& name);
// One record as one datagram; false when it was not sent.
bool Write(intptr_t handle, const void* data, uint32_t length, uint32_t* written);
void Close(intptr_t handle);

}  // namespace hx::mailslot
