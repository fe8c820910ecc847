// The stop request on POSIX, shared by the mailslot and the output: a stop signal or RequestStop
// makes this descriptor readable for good, so every wait that includes it ends.
#pragma once

#include <signal.h>

namespace tracescope {

int StopEventFd();
bool StopRequested();
// The signal mask to wait with: stop signals are let through only while waiting.
const sigset_t* WaitMask();
// Waits until fd can take a write of up to PIPE_BUF bytes without blocking; false when the
// stream failed, or took nothing for about a second after a stop request.
bool WaitForRoom(int fd);

}  // namespace tracescope
