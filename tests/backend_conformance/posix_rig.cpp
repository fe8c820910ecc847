// Devices served as sockets under a temporary device root, to the POSIX stand-in.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sim/posix/device_server.h"
#include "tests/backend_conformance/rig.h"
#include "tests/link/posix/standin_fixture.h"

namespace hxtest::conform {
namespace {

// Taken from the steady clock, which a change of the wall clock does not move; only the difference
// between two readings means anything.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class PosixRig final : public Rig {
  public:
    PosixRig() : server_(root_.dir()) { setenv("HXLINKKIT_DEVICE_ROOT", root_.dir().c_str(), 1); }
    ~PosixRig() override {
        server_.Stop();
        unsetenv("HXLINKKIT_DEVICE_ROOT");
    }
    hxlink::OsBackend& Os() override { return hxlink::PlatformBackend(); }
    void Add(const std::string& name, DriverMode mode, std::shared_ptr<Device> device) override {
        std::string error;
        server_.Add(name, mode, std::move(device), &error);
    }
    bool Start(std::string* error) override { return server_.Start(error); }
    std::string DevicePath(const std::string& name) override { return server_.DevicePath(name); }
    void Pause(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int64_t NowMs() override { return SteadyMs(); }
    bool VirtualTime() const override { return false; }

  private:
    // Must stay declared before server_, which is built from its dir(); destruction runs in
    // reverse, so the root outlives the server.
    hxtest::TempRoot root_;
    hxsim::posix::DeviceServer server_;
};

}  // namespace

std::unique_ptr<Rig> MakePlatformRig() {
    return std::make_unique<PosixRig>();
}

}  // namespace hxtest::conform
