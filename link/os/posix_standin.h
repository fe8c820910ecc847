// Names of the POSIX stand-in for the USB driver: where the device sockets live and how a class
// directory is named. Shared by the backend and by the simulators that serve devices there.
#pragma once

#include <string>
#include <vector>

#include "os/backend.h"

namespace hxlink::posix {

// $HXLINKKIT_DEVICE_ROOT, or /run/hxlinkkit when it is unset or empty; no trailing slash.
std::string DeviceRoot();

// "{483828F9-87D8-4176-86A1-897A4A532105}": upper case, with braces.
std::string GuidText(const Guid& guid);

// "<root>/<guid text>".
std::string ClassDirectory(const std::string& root, const Guid& guid);

// Whether a directory entry of a class directory names a device interface by its name alone:
// not empty, no backslash (those are pipes), not hidden.
bool IsInterfaceName(const std::string& name);

// Device paths of the present interfaces in classDir: socket files with an interface name,
// ordered by name byte-wise. Empty when the directory is missing or unreadable.
std::vector<std::string> ListInterfaces(const std::string& classDir);

}  // namespace hxlink::posix
