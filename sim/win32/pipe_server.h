// Serves one simulated logger's driver and pipes as named pipes: <ref> (the device itself),
// and its write and read pipes under the names the link library formats from the device path.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "link/common/driver_mode.h"
#include "sim/device/sim_device.h"

namespace hxsim::win32 {

using PipeLog = std::function<void(const std::string& line)>;

class PipeServer {
  public:
    // ref: the pipe name of the device (the interface's reference string).
    PipeServer(std::wstring ref, hxlink::DriverMode mode,
               std::shared_ptr<hxlink::sim::Device> device, PipeLog log, bool verbose);
    ~PipeServer();  // Stop()
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Creates the listening pipes and starts the serving thread. False with *error.
    bool Start(std::string* error);
    // Ends the thread and closes every pipe.
    void Stop();
    // Whether the device is off the bus (its pipes are then closed; they listen again when it
    // comes back).
    bool Unplugged() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hxsim::win32
