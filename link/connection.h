// The connection calls beyond the exports (connection.cpp), for programs that link the library
// statically and run several loggers at once: opening a slot onto one particular logger, and
// the driver mode decided. Not exported: the library's exports stay exactly the six.
#pragma once

#include <cstdint>

namespace hxlink {

// HxLinkKit_OpenDevice for the logger whose device path is devicePath, into slot, wherever the
// logger stands in the enumeration now: an index names a place, and a logger that leaves moves
// every later one. Same results: 0 opened, -1 no logger has that path (or its driver failed),
// -2 a pipe did not open; after a failure the slot is closed.
int32_t OpenDeviceAtPath(int32_t slot, const char* devicePath);

// The driver flavour the library serves: 0 while undecided, then 1 or 2 for the rest of the
// process (HxLinkKit_GetConnectNum decides it as the dialog's probe does).
int32_t ServedFlavour();

}  // namespace hxlink
