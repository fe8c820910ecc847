// Naming what lies at a path that should be a regular file, for the messages that refuse it.
#pragma once

#include <sys/types.h>

namespace hx::files {

// "a directory", "a FIFO", "a character device", ...; "not a regular file" for any other kind.
const char* KindOf(mode_t mode);

}  // namespace hx::files
