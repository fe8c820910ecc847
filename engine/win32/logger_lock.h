// The machine-wide logger lock on Windows (logger_lock.cpp): what its failures mean.
#pragma once

#include "engine/system.h"

namespace hx::win32 {

// What a failed CreateMutexW of the logger lock means, by its last error. Access denied is a mutex
// that another user's copy made: held.
LockFault MutexFault(unsigned long error);

}  // namespace hx::win32
