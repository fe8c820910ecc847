// A round on simulated loggers and the virtual clock: each logger's restart goes out right after
// its own transfer and reaches the logger that was written, whoever left the bus meanwhile.
#include "station/round.h"

#include <gtest/gtest.h>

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
#include "link/common/interface_classes.h"
#include "link/enumeration.h"
#include "link/library_state.h"
#include "sim/backend/sim_backend.h"
#include "sim/model/logger_model.h"
#include "station/engine_adapter.h"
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
        hxlink::DevInfoList list(hxlink::InterfaceGuid(flavour == 2 ? hxlink::Flavour::Alternate
                                                                    : hxlink::Flavour::Primary),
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
// until `awaited` has had its restart.
class NotingEngine final : public LoggerEngine {
  public:
    explicit NotingEngine(LoggerEngine& inner) : inner_(inner) {}
    std::vector<Probed> Probe(hx::TraceSink& trace, const hx::LoggerTraces& loggerTrace) override {
        return inner_.Probe(trace, loggerTrace);
    }
    hx::UpdateOutcome Update(int32_t slot, const std::string& port, hx::UpdateProgress& progress,
                             hx::TraceSink& trace, hx::MessageSink& messages) override {
        Note("update " + port);
        if (port == waiter) {
            std::unique_lock<std::mutex> lock(mutex_);
            waited = changed_.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return restarted_.count(awaited) != 0; });
        }
        return inner_.Update(slot, port, progress, trace, messages);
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

  private:
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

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
        backend_.Attach(name, hxlink::sim::Flavour::Primary, model);
        models_[name] = model;
        loggers_.push_back(std::make_unique<RoundLogger>());
        RoundLogger& l = *loggers_.back();
        l.port = Port(name);
        l.index = static_cast<int32_t>(loggers_.size() - 1);
        l.model = 26;
        return model;
    }
    static std::string Port(const std::string& name) {
        return hxlink::sim::SimBackend::DevicePathFor(name, hxlink::sim::Flavour::Primary);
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
    const std::vector<std::string> expected = {"update " + Port("a"), "restart " + Port("a"),
                                               "update " + Port("b"), "restart " + Port("b")};
    EXPECT_EQ(expected, noting.Calls());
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
