// Message I/O on the stand-in's SOCK_SEQPACKET sockets: nonblocking steps and bounded waits, and
// the errno translation of every POSIX call.
#pragma once

#include <cstdint>

#include "link/common/win_errors.h"

namespace hxlink::posix {

// errno to Windows error codes, translated once where a POSIX call fails.
uint32_t WinErrorFromErrno(int err);

enum class Io { Done, WouldBlock, Failed };

// Milliseconds of a monotonic clock (deadlines of real waits).
int64_t MonotonicMs();

// A new nonblocking, close-on-exec SOCK_SEQPACKET socket connected to path, or -1 with *error
// set. A listener whose backlog is full is retried until limitMs has passed.
int ConnectSeqpacket(const char* path, int limitMs, uint32_t* error);

// One nonblocking step. A receive takes one message, cut to len; a receive of nothing means
// the peer has gone and fails. A send puts one message.
Io TryRecv(int fd, void* buf, uint32_t len, uint32_t* got, uint32_t* error);
Io TrySend(int fd, const void* buf, uint32_t len, uint32_t* sent, uint32_t* error);

// Waits until fd shows any of events (or hang-up/error) or the deadline passes; deadlineMs < 0
// waits without limit. False when the deadline passed first.
bool WaitFor(int fd, short events, int64_t deadlineMs);

// Repeats the step until it is done or failed, or until the deadline (then fails with
// ERROR_SEM_TIMEOUT).
Io TransferUntil(int fd, bool isRead, void* buf, uint32_t len, uint32_t* done, uint32_t* error,
                 int64_t deadlineMs);

}  // namespace hxlink::posix
