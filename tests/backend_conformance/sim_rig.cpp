#include <map>

#include "link/clock.h"
#include "sim/backend/sim_backend.h"
#include "tests/backend_conformance/rig.h"

namespace hxtest::conform {
namespace {

class SimRig final : public Rig {
  public:
    SimRig() : clock_(1'700'000'000'000), sim_(clock_) {}
    hxlink::OsBackend& Os() override { return sim_; }
    void Add(const std::string& name, DriverMode mode, std::shared_ptr<Device> device) override {
        sim_.Attach(name, mode, std::move(device));
        modes_[name] = mode;
    }
    bool Start(std::string*) override { return true; }
    std::string DevicePath(const std::string& name) override {
        return hxlink::sim::SimBackend::DevicePathFor(name, modes_[name]);
    }
    void Pause(uint32_t ms) override { clock_.Advance(ms); }
    int64_t NowMs() override { return clock_.NowMs(); }
    bool VirtualTime() const override { return true; }

  private:
    hx::VirtualClock clock_;
    hxlink::sim::SimBackend sim_;
    std::map<std::string, DriverMode> modes_;
};

}  // namespace

std::unique_ptr<Rig> MakeSimRig() {
    return std::make_unique<SimRig>();
}

}  // namespace hxtest::conform
