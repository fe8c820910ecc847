// The attached loggers as the POSIX stand-in shows them: the socket files of a class directory,
// in the order the library numbers them.
#include "station/posix/ports_posix.h"

#include "link/common/driver_mode.h"
#include "link/os/posix/standin.h"

namespace station {

std::vector<std::string> PosixPorts::List(int flavour) {
    namespace p = hxlink::posix;
    const std::string root = p::DeviceRoot();
    const hxlink::Guid& guid = hxlink::InterfaceGuid(hxlink::DriverModeFromNumber(flavour));
    const std::string dir = p::ClassDirectory(root, guid);
    // The library's own rule: no device in a directory that others may write to.
    if (!p::UsableDirectory("device root", root) || !p::UsableDirectory("device directory", dir))
        return {};
    return p::ListInterfaces(dir);
}

}  // namespace station
