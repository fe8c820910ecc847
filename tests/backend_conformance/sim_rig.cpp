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
    void Add(const std::string& name, Flavour flavour, std::shared_ptr<Device> device) override {
        sim_.Attach(name, flavour, std::move(device));
        flavours_[name] = flavour;
    }
    bool Start(std::string*) override { return true; }
    std::string DevicePath(const std::string& name) override {
        return hxlink::sim::SimBackend::DevicePathFor(name, flavours_[name]);
    }
    void Pause(uint32_t ms) override { clock_.Advance(ms); }
    int64_t NowMs() override { return clock_.NowMs(); }
    bool VirtualTime() const override { return true; }

  private:
    hx::VirtualClock clock_;
    hxlink::sim::SimBackend sim_;
    std::map<std::string, Flavour> flavours_;
};

}  // namespace

std::unique_ptr<Rig> MakeSimRig() {
    return std::make_unique<SimRig>();
}

}  // namespace hxtest::conform
