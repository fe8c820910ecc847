// Shared set-up of the link tests: a fresh library on the simulated backend and a virtual clock,
// and a logger whose answers each test scripts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/HxLinkKit.h"
#include "link/clock.h"
#include "link/library_state.h"
#include "sim/backend/sim_backend.h"

namespace hxlink::test {

using sim::Endpoint;
using sim::Reply;
using sim::WriteOutcome;

// What the logger does with one write.
struct Step {
    WriteOutcome outcome;
    std::vector<Reply> replies;
};

// A logger that follows a script: one Step per write, then `otherwise` for every further write.
class ScriptedDevice final : public sim::Device {
  public:
    bool Present() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return present;
    }
    bool AllowOpen(Endpoint e) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Endpoint r : refused) {
            if (r == e) return false;
        }
        return true;
    }
    WriteOutcome OnWrite(const uint8_t* data, uint32_t length,
                         std::vector<Reply>& replies) override {
        std::lock_guard<std::mutex> lock(mutex_);
        writes.emplace_back(data, data + length);
        Step s = otherwise;
        if (!steps.empty()) {
            s = steps.front();
            steps.pop_front();
        }
        replies = s.replies;
        return s.outcome;
    }
    bool OnControl(uint32_t, const uint8_t*, uint32_t, uint8_t* out, uint32_t outSize,
                   uint32_t* returned, uint32_t* error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint32_t i = 0; i < outSize; ++i) {
            if (out[i] != 0) outputWasClear = false;
        }
        *returned = 0;
        if (!controlOk) *error = controlError;
        return controlOk;
    }

    // Script and observations; set before the I/O starts, read after it ended.
    std::deque<Step> steps;
    Step otherwise;
    std::vector<std::vector<uint8_t>> writes;
    bool present = true;
    std::vector<Endpoint> refused;
    bool controlOk = true;
    uint32_t controlError = kErrorGenFailure;
    bool outputWasClear = true;

  private:
    std::mutex mutex_;
};

// A 64-byte frame of one repeated byte.
inline std::vector<uint8_t> Frame(uint8_t fill, size_t size = 64) {
    return std::vector<uint8_t>(size, fill);
}

// Virtual time starts on a whole second, so offsets within the second are explicit.
constexpr int64_t kStartMs = 1'700'000'000'000;

class LinkTest : public ::testing::Test {
  protected:
    LinkTest() : clock(kStartMs), sim(clock) {}

    void SetUp() override {
        hx::SetClock(&clock);
        SetBackend(&sim);
        ResetLibrary();
    }
    void TearDown() override {
        for (int32_t i = 0; i < kSlotCount; ++i) HxLinkKit_CloseDevice(i);
        ResetLibrary();
        SetBackend(nullptr);
        hx::SetClock(nullptr);
    }

    std::shared_ptr<ScriptedDevice> Attach(const std::string& name, DriverMode mode) {
        auto d = std::make_shared<ScriptedDevice>();
        sim.Attach(name, mode, d);
        return d;
    }
    // Attaches one logger and lets a count decide the flavour.
    std::shared_ptr<ScriptedDevice> AttachAndDecide(DriverMode mode) {
        auto d = Attach("logger0", mode);
        EXPECT_EQ(HxLinkKit_GetConnectNum(), 1);
        EXPECT_EQ(CurrentDriverMode(), static_cast<int32_t>(mode));
        return d;
    }
    // Attaches one logger, decides its flavour and opens it into slot 0.
    std::shared_ptr<ScriptedDevice> OpenLogger(DriverMode mode) {
        auto d = AttachAndDecide(mode);
        EXPECT_EQ(HxLinkKit_OpenDevice(0), 0);
        return d;
    }
    int64_t ElapsedMs() { return clock.NowMs() - start_; }
    void MarkStart() { start_ = clock.NowMs(); }

    hx::VirtualClock clock;
    sim::SimBackend sim;

  private:
    int64_t start_ = kStartMs;
};

inline bool IsOpenHandle(OsHandle h) {
    return h != 0 && h != kInvalidHandle;
}

}  // namespace hxlink::test
