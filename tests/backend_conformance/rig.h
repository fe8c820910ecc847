// What the conformance suite needs from a backend under test: the backend itself, and a way to
// serve simulated devices to it as that platform would (in-process on the virtual clock, as
// sockets under a device root, as registered devices with named pipes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/common/driver_mode.h"
#include "link/os/backend.h"
#include "sim/device/sim_device.h"

namespace hxtest::conform {

using hxlink::DriverMode;
using hxlink::sim::Device;

class Rig {
  public:
    virtual ~Rig() = default;
    virtual hxlink::OsBackend& Os() = 0;
    // Serves device under name; every device is added before Start.
    virtual void Add(const std::string& name, DriverMode mode, std::shared_ptr<Device> device) = 0;
    virtual bool Start(std::string* error) = 0;
    virtual std::string DevicePath(const std::string& name) = 0;
    // Lets a little time pass while a test waits for a condition: virtual time moves on, real
    // time is simply waited.
    virtual void Pause(uint32_t ms) = 0;
    // Milliseconds of the time the backend waits in.
    virtual int64_t NowMs() = 0;
    virtual bool VirtualTime() const = 0;
    // Whether a closed handle's value may come back at once for an object another thread makes.
    virtual bool ReusesClosedHandles() const { return false; }
};

// The rig of the platform this build is for (POSIX stand-in or Win32).
std::unique_ptr<Rig> MakePlatformRig();
// The simulated backend on a virtual clock.
std::unique_ptr<Rig> MakeSimRig();

}  // namespace hxtest::conform
