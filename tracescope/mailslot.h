// What the viewer needs from the platform: owning the trace mailslot, stop requests, local time.
// One implementation per platform: posix/mailslot.cpp, win32/mailslot.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracescope/record.h"

namespace tracescope {

struct Mailslot;

// Console and signal set-up: Ctrl+C and termination requests only ask the receive loop to stop.
// Call before CreateOwnedMailslot, so that a stop request is never lost.
void PrepareProcess();

// Creates the mailslot \\.\mailslot\<name> and owns it. On success, where names it as the platform
// sees it (printed in the ready line). nullptr on failure, with error set.
Mailslot* CreateOwnedMailslot(const std::string& name, std::string& where, std::string& error);

// Waits for the next message; one thread at a time. 1: a message of length bytes is in buffer (a
// length above buffer.size() means it was longer than the buffer and is cut); 0: a stop was
// requested; -1: the mailslot failed (error set).
int ReceiveMessage(Mailslot* slot, std::vector<uint8_t>& buffer, size_t& length,
                   std::string& error);

// Makes a ReceiveMessage waiting on another thread (or the next one) return 0 soon.
void RequestStop(Mailslot* slot);

// Gives the mailslot up (on POSIX the socket file is removed if it is still ours).
void CloseOwnedMailslot(Mailslot* slot);

// The local calendar time of seconds since 1970 UTC; false when the platform cannot tell.
bool LocalCivilTime(int64_t seconds, CivilTime& out);

}  // namespace tracescope
