// Names of the POSIX stand-in for the USB driver: where the device sockets live and how a class
// directory is named. Shared by the backend and by the simulators that serve devices there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/os/backend.h"

namespace hxlink::posix {

// $HXLINKKIT_DEVICE_ROOT, or /run/hxlinkkit when it is unset or empty; no trailing slash.
std::string DeviceRoot();

// "<root>/<GuidText(guid)>".
std::string ClassDirectory(const std::string& root, const Guid& guid);

// Whether a directory entry of a class directory names a device interface by its name alone:
// not empty, no backslash (those are pipes), not hidden.
bool IsInterfaceName(const std::string& name);

// Whether a server accepts connections on the SOCK_SEQPACKET socket file at path. It connects
// and closes at once without a message; a socket file left by a server that has gone does not
// accept.
bool AcceptsConnections(const std::string& path);

// Device paths of the present interfaces in classDir: socket files (not links to them) with an
// interface name that accept a connection, ordered by name byte-wise. Empty when the directory
// is missing or unreadable.
std::vector<std::string> ListInterfaces(const std::string& classDir);

enum class DirTrust { Trusted, Missing, Untrusted };

// Whether devices in dir may be trusted: it is a directory that only its owner may write to,
// and its owner is this user or root. Otherwise another user could put a fake logger there.
// *why says what is wrong when it is Untrusted.
DirTrust CheckDirectory(const std::string& dir, std::string* why);

// Says on standard error, once per directory, that an untrusted directory is not used; what
// names it ("device root").
void WarnUntrusted(const char* what, const std::string& dir, const std::string& why);

// Whether dir may be used, warning when it is untrusted; false also when it is missing.
bool UsableDirectory(const char* what, const std::string& dir);

}  // namespace hxlink::posix
