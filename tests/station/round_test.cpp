// A round on simulated loggers and the virtual clock: each logger's restart goes out right after
// its own transfer and reaches the logger that was written, whoever left the bus meanwhile.
#include "station/round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/results.h"
#include "link/clock.h"
#include "link/common/driver_mode.h"
#include "link/enumeration.h"
#include "link/library_state.h"
#include "sim/backend/sim_backend.h"
#include "sim/model/logger_model.h"
#include "station/kit.h"

namespace station {
namespace {

using hxsim::Fault;
using hxsim::FaultKind;
using hxsim::FaultScope;

constexpr int32_t kBlocks = 8;

// The attached loggers as the library enumerates them.
class SimPorts final : public Ports {
  public:
    std::vector<std::string> List(int flavour) override {
        uint32_t error = 0;
        hxlink::DevInfoList list(hxlink::InterfaceGuid(hxlink::DriverModeFromNumber(flavour)),
                                 error);
        std::vector<std::string> paths;
        for (uint32_t m = 0; error == 0; ++m) {
            hxlink::DevInterface member(list, m, error);
            if (error == 0) paths.emplace_back(member.DevicePath());
        }
        return paths;
    }
};

// The engine with every call noted in order; Update of `waiter` waits (within a generous bound)
// until `awaited` has had its restart. A probe waits (as long) until `probesTogether` probes
// are under way at once, and the probe of `slowProbe` until `awaitedUpdate` has started.
class NotingEngine final : public LoggerEngine {
  public:
    explicit NotingEngine(LoggerEngine& inner) : inner_(inner) {}
    int ServedFlavour() override { return inner_.ServedFlavour(); }
    Probed Probe(int32_t slot, const std::string& port, hx::TraceSink& trace,
                 std::atomic<int32_t>& count) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++probing_;
            changed_.notify_all();
            together = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
                return probing_ >= probesTogether;
            }) && together;
            if (port == slowProbe) {
                slowWaited = changed_.wait_for(lock, std::chrono::seconds(60), [&] {
                    return std::count(calls_.begin(), calls_.end(), "update " + awaitedUpdate) != 0;
                });
            }
        }
        Note("probe " + port);
        return inner_.Probe(slot, port, trace, count);
    }
    hx::UpdateOutcome Update(int32_t slot, const std::string& port, hx::UpdateProgress& progress,
                             hx::TraceSink& trace, hx::MessageSink& messages) override {
        Note("update " + port);
        if (port == waiter) {
            std::unique_lock<std::mutex> lock(mutex_);
            waited = changed_.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return restarted_.count(awaited) != 0; });
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            mostAtOnce = std::max(mostAtOnce, ++writing_);
        }
        const hx::UpdateOutcome outcome = inner_.Update(slot, port, progress, trace, messages);
        std::lock_guard<std::mutex> lock(mutex_);
        --writing_;
        return outcome;
    }
    int Restart(int32_t slot, const std::string& port, hx::TraceSink& trace) override {
        const int result = inner_.Restart(slot, port, trace);
        Note("restart " + port);
        std::lock_guard<std::mutex> lock(mutex_);
        restarted_[port] = result;
        changed_.notify_all();
        return result;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::string waiter;
    std::string awaited;
    bool waited = false;
    int probesTogether = 0;
    bool together = true;
    std::string slowProbe;
    std::string awaitedUpdate;
    bool slowWaited = false;
    int mostAtOnce = 0;  // transfers under way at once

  private:
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        changed_.notify_all();
    }
    int probing_ = 0;
    int writing_ = 0;

    LoggerEngine& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::map<std::string, int> restarted_;
};

class RoundOnSim : public ::testing::Test {
  protected:
    void SetUp() override {
        hx::SetClock(&clock_);
        hxlink::SetBackend(&backend_);
        hxlink::ResetLibrary();
        kit_.params = {u"1.02", 0x08004000, 0x1F, 0x10, 25, {}};
        kit_.image.assign(kBlocks * 128, 0x5A);
        kit_.version = "1.02";
    }
    void TearDown() override {
        for (const auto& [name, model] : models_) {
            const hxsim::Received got = model->Snapshot();
            EXPECT_EQ(0, got.violations) << name << ": " << got.firstViolation;
        }
        backend_.DetachAll();
        hxlink::ResetLibrary();
        hxlink::SetBackend(nullptr);
        hx::SetClock(nullptr);
    }

    std::shared_ptr<hxsim::LoggerModel> Attach(const std::string& name, std::vector<Fault> faults,
                                               std::optional<uint32_t> rebootMs) {
        hxsim::LoggerConfig config;
        config.name = name;
        config.faults = std::move(faults);
        config.presence.rebootMs = rebootMs;
        auto model = std::make_shared<hxsim::LoggerModel>(config);
        backend_.Attach(name, hxlink::DriverMode::SynchronousPipes, model);
        models_[name] = model;
        loggers_.push_back(std::make_unique<RoundLogger>());
        RoundLogger& l = *loggers_.back();
        l.port = Port(name);
        l.label = "P" + std::to_string(loggers_.size());
        l.index = static_cast<int32_t>(loggers_.size() - 1);
        return model;
    }
    static std::string Port(const std::string& name) {
        return hxlink::sim::SimBackend::DevicePathFor(name, hxlink::DriverMode::SynchronousPipes);
    }
    void Run(LoggerEngine& engine, int jobs) {
        RunShared run;
        run.engine = &engine;
        run.ports = &ports_;
        run.recorder = &recorder_;
        run.tracker = &tracker_;
        run.trackerMutex = &trackerMutex_;
        run.flavour = 1;
        run.jobs = jobs;
        run.stopping = &stopping_;
        run.say = [](const std::string&) {};
        RunRound(run, loggers_);
    }
    const RoundLogger& Logger(const std::string& name) const {
        for (const auto& l : loggers_) {
            if (l->port == Port(name)) return *l;
        }
        throw std::out_of_range(name);
    }

    hx::VirtualClock clock_;
    hxlink::sim::SimBackend backend_{clock_};
    Kit kit_;
    EngineAdapter engine_{kit_};
    SimPorts ports_;
    Recorder recorder_{nullptr};
    PortTracker tracker_;
    std::mutex trackerMutex_;
    std::atomic<bool> stopping_{false};
    std::map<std::string, std::shared_ptr<hxsim::LoggerModel>> models_;
    RoundLoggers loggers_;
};

class EachRestart : public RoundOnSim, public ::testing::WithParamInterface<int> {};

// a leaves mid-transfer, c once its last block is answered; b and d drop off for their restarts.
// Each of those moves the enumeration places of the loggers after it.
TEST_P(EachRestart, ReachesTheLoggerItWrote) {
    Attach("a", {Fault{FaultKind::Unplug, FaultScope::Block, 3, 0}}, std::nullopt);
    Attach("b", {}, 3000);
    Attach("c", {Fault{FaultKind::Unplug, FaultScope::Block, kBlocks - 1, 0}}, std::nullopt);
    Attach("d", {}, 3000);
    Run(engine_, GetParam());

    const struct {
        const char* name;
        int restarts;
        const char* key;
        int code;
    } expected[] = {
        {"a", 0, "removed", hx::transfer::kCommandNotSent},
        {"b", 1, "updated", 0},
        {"c", 0, "restart-not-sent", 0},
        {"d", 1, "updated", 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const hxsim::Received got = models_[e.name]->Snapshot();
        EXPECT_EQ(e.restarts, got.restarts);
        EXPECT_EQ(e.restarts == 1, got.restartAfterLast);
        const RoundLogger& l = Logger(e.name);
        EXPECT_EQ(e.key, l.record.key);
        EXPECT_EQ(e.code, l.record.code);
        EXPECT_EQ(e.restarts == 1, l.restarted);
    }
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

// One job at a time, and all at once.
INSTANTIATE_TEST_SUITE_P(Jobs, EachRestart, ::testing::Values(1, 0));

TEST_F(RoundOnSim, OneAtATimeEachRestartFollowsItsOwnTransfer) {
    Attach("a", {}, 3000);
    Attach("b", {}, 3000);
    NotingEngine noting(engine_);
    Run(noting, 1);
    // The probes run side by side with the rest; the transfers one after the other, in port order.
    std::vector<std::string> calls;
    for (const std::string& c : noting.Calls()) {
        if (c.rfind("probe ", 0) != 0) calls.push_back(c);
    }
    const std::vector<std::string> expected = {"update " + Port("a"), "restart " + Port("a"),
                                               "update " + Port("b"), "restart " + Port("b")};
    EXPECT_EQ(expected, calls);
}

// Every probe of the round is under way at once (each waits here until all are), and each
// logger gets exactly the dialog's probe: one probe frame, then its transfer.
TEST_F(RoundOnSim, TheProbesRunSideBySide) {
    for (const char* name : {"a", "b", "c", "d", "e"}) Attach(name, {}, 3000);
    NotingEngine noting(engine_);
    noting.probesTogether = 5;
    Run(noting, 0);
    EXPECT_TRUE(noting.together) << "a probe ended before the others had started";
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ("updated", Logger(name).record.key);
        EXPECT_EQ(1, models_[name]->Snapshot().probes);
    }
}

// A logger's update starts as soon as its own probe found it: b is written while a's probe
// still waits (here for b's update itself).
TEST_F(RoundOnSim, AnUpdateDoesNotWaitForTheOtherProbes) {
    Attach("a", {}, 3000);
    Attach("b", {}, 3000);
    NotingEngine noting(engine_);
    noting.slowProbe = Port("a");
    noting.awaitedUpdate = Port("b");
    Run(noting, 0);
    EXPECT_TRUE(noting.slowWaited) << "b's update waited for a's probe";
    EXPECT_EQ("updated", Logger("a").record.key);
    EXPECT_EQ("updated", Logger("b").record.key);
}

// With --jobs 2 of five loggers, never more than two transfers at once, in port order.
TEST_F(RoundOnSim, JobsLimitTheTransfersNotTheProbes) {
    for (const char* name : {"a", "b", "c", "d", "e"}) Attach(name, {}, 3000);
    NotingEngine noting(engine_);
    noting.probesTogether = 5;
    Run(noting, 2);
    EXPECT_TRUE(noting.together);
    std::vector<std::string> updates;
    for (const std::string& c : noting.Calls()) {
        if (c.rfind("update ", 0) == 0) updates.push_back(c.substr(7));
    }
    // Jobs go in port order: the i-th transfer to start is one of the first i + 2 ports.
    ASSERT_EQ(5u, updates.size());
    const std::vector<std::string> ports = {Port("a"), Port("b"), Port("c"), Port("d"), Port("e")};
    for (size_t i = 0; i < updates.size(); ++i) {
        const auto at = std::find(ports.begin(), ports.end(), updates[i]) - ports.begin();
        EXPECT_LE(at, static_cast<std::ptrdiff_t>(i + 1)) << i;
    }
    EXPECT_LE(noting.mostAtOnce, 2);  // never more (on virtual time two may not overlap at all)
    for (const char* name : {"a", "b", "c", "d", "e"})
        EXPECT_EQ("updated", Logger(name).record.key);
}

// A logger of another model is probed and passed over: no transfer, no record.
TEST_F(RoundOnSim, AnotherModelIsPassedOver) {
    Attach("a", {}, 3000);
    hxsim::LoggerConfig config;
    config.name = "b";
    config.modelCode = 30;
    auto model = std::make_shared<hxsim::LoggerModel>(config);
    backend_.Attach("b", hxlink::DriverMode::SynchronousPipes, model);
    models_["b"] = model;
    loggers_.push_back(std::make_unique<RoundLogger>());
    loggers_.back()->port = Port("b");
    loggers_.back()->index = 1;
    Run(engine_, 0);
    EXPECT_EQ(LoggerState::Done, Logger("a").state.load());
    EXPECT_EQ(LoggerState::PassedOver, Logger("b").state.load());
    EXPECT_EQ(30u, Logger("b").probed.model);
    EXPECT_EQ(1, model->Snapshot().probes);
    EXPECT_EQ(0, model->Snapshot().transfers);
}

TEST_F(RoundOnSim, AllAtOnceARestartDoesNotWaitForTheOtherTransfers) {
    Attach("a", {}, 3000);
    Attach("b", {}, 3000);
    NotingEngine noting(engine_);
    noting.waiter = Port("a");  // a is written only once b has had its restart
    noting.awaited = Port("b");
    Run(noting, 0);
    EXPECT_TRUE(noting.waited) << "b's restart waited for a's transfer";
    EXPECT_EQ("updated", Logger("a").record.key);
    EXPECT_EQ("updated", Logger("b").record.key);
}

}  // namespace
}  // namespace station
