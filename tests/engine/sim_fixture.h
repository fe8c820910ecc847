// Engine tests on simulated loggers: virtual clock, simulated link backend, fake system layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "link/clock.h"
#include "link/library_state.h"
#include "sim/backend/sim_backend.h"
#include "sim/model/logger_description.h"
#include "sim/model/logger_model.h"
#include "tests/engine/fake_system.h"

namespace hxtest {

class EngineOnSim : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Attaches the logger a description text names (logger_description.h); names order the
    // indices. It expects the update parameters SetUp gives, and TearDown fails a test in which it
    // refused a frame for breaking the protocol.
    std::shared_ptr<hxsim::LoggerModel> Attach(const std::string& description);

    int64_t ElapsedMs() { return clock_.NowMs() - startMs_; }
    void RestartStopwatch() { startMs_ = clock_.NowMs(); }

    hx::VirtualClock clock_{1'700'000'000'000};  // starts on a whole second
    hxlink::sim::SimBackend backend_{clock_};
    FakeSystem sys_;
    FakeDialog dlg_;
    int64_t startMs_ = 0;
    std::vector<std::shared_ptr<hxsim::LoggerModel>> models_;
};

// Trace messages with each run of hex-dump lines replaced by "dump:<records>".
std::vector<std::string> Summary(const std::vector<std::u16string>& messages);

}  // namespace hxtest
