// Serves simulated devices on the POSIX stand-in for the USB driver: for each device a socket
// file in its class directory under the device root, two pipe sockets beside it, and a thread
// that answers what the link library sends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/common/driver_mode.h"
#include "sim/device/sim_device.h"

namespace hxsim::posix {

// One line about what happened to a served device (connections, unplugging, dropped replies).
using ServerLog = std::function<void(const std::string& device, const std::string& line)>;

class DeviceServer {
  public:
    // root: the device root the link library will look in (HXLINKKIT_DEVICE_ROOT).
    explicit DeviceServer(std::string root);
    ~DeviceServer();  // stops and removes the sockets
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    // Called from the serving thread. Set before Start.
    void SetLog(ServerLog log);
    // Also log every message both ways with its first bytes in hex. Set before Start.
    void SetVerbose(bool verbose);

    // Adds a device before Start: name is its member name in the class directory of its driver
    // mode. False with *error when the name or its paths are unusable.
    bool Add(const std::string& name, hxlink::DriverMode mode,
             std::shared_ptr<hxlink::sim::Device> device, std::string* error);

    // Creates the class directories and the sockets of every present device, then serves them
    // on a thread. When it returns true every socket exists. False with *error, nothing left.
    bool Start(std::string* error);

    // Closes every connection, removes the sockets this server made, ends the thread.
    void Stop();

    // The device path of a device added under name ("" if none).
    std::string DevicePath(const std::string& name) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hxsim::posix
