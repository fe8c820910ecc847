// What the updater's own work costs per operation, beside the protocol's fixed pauses: building a
// block's command frame, trace records through a real datagram socket, one receive of a frame
// that is already there, and the probe of many loggers over the real stand-in.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/engine.h"
#include "engine/frames.h"
#include "link/HxLinkKit.h"
#include "link/clock.h"
#include "link/library_state.h"
#include "sim/model/logger_description.h"
#include "sim/model/logger_model.h"
#include "sim/posix/device_server.h"

namespace {

std::string MakeTempDir() {
    char templ[] = "/tmp/hxbench-XXXXXX";
    const char* dir = mkdtemp(templ);
    return dir != nullptr ? dir : "";
}

// A viewer stand-in: binds the trace mailslot in a private runtime folder and reads every record.
class Viewer {
  public:
    Viewer() : dir_(MakeTempDir()) {
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        const std::string slots = dir_ + "/mailslot";
        mkdir(slots.c_str(), 0700);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = slots + "/TraceScope";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        reader_ = std::thread([this] { Read(); });
    }
    ~Viewer() {
        stop_ = true;
        reader_.join();
        if (fd_ >= 0) close(fd_);
        std::filesystem::remove_all(dir_);
    }
    bool ok() const { return ok_; }

  private:
    void Read() {
        unsigned char record[512];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            while (recv(fd_, record, sizeof record, MSG_DONTWAIT) > 0) {
            }
        }
    }
    std::string dir_;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// Simulated loggers served on a private device root over the real POSIX stand-in.
class ServedLoggers {
  public:
    ServedLoggers(int count, int flavour) : root_(MakeTempDir()), server_(root_) {
        setenv("HXLINKKIT_DEVICE_ROOT", root_.c_str(), 1);
        hxlink::ResetLibrary();
        ok_ = true;
        for (int i = 0; i < count && ok_; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "L%03d", i);
            hxsim::LoggerConfig config;
            std::string error;
            const std::string description =
                std::string("name=") + name + ",model=26,flavour=" + std::to_string(flavour);
            ok_ = hxsim::ParseLoggerDescription(description, &config, &error) &&
                  server_.Add(name, hxlink::DriverModeFromNumber(flavour),
                              std::make_shared<hxsim::LoggerModel>(config), &error);
        }
        std::string error;
        ok_ = ok_ && server_.Start(&error);
    }
    ~ServedLoggers() {
        server_.Stop();
        hxlink::ResetLibrary();
        std::filesystem::remove_all(root_);
    }
    bool ok() const { return ok_; }

  private:
    std::string root_;
    hxsim::posix::DeviceServer server_;
    bool ok_ = false;
};

void BM_WriteCmdFrame(benchmark::State& state) {
    const hx::WriteCmdParams params{.valX = 0x08004000,
                                    .valY = 0x1F,
                                    .valE = 0x10,
                                    .valC = 25,
                                    .versionNo = 102,
                                    .imageLength = 512 * 128 - 51,
                                    .totalBlocks = 512};
    unsigned char block[hx::kBlockSize];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<unsigned char>(i * 7);
    unsigned char frame[hx::kFrameSize];
    int32_t i = 0;
    for (auto _ : state) {
        std::memset(frame, 0, sizeof frame);
        hx::BuildWriteCmdFrom(frame, i, block, params);
        benchmark::DoNotOptimize(frame);
        block[0] = static_cast<unsigned char>(i);
        i = (i + 1) % params.totalBlocks;
    }
}
BENCHMARK(BM_WriteCmdFrame);

void TraceBench(benchmark::State& state, bool blockDumps) {
    Viewer viewer;
    if (!viewer.ok()) {
        state.SkipWithError("cannot bind the mailslot socket");
        return;
    }
    g_bTraceEnabled = 1;
    unsigned char cmd[hx::kFrameSize] = {0xD7, 0x00, 0x64};
    unsigned char block[hx::kBlockSize];
    std::memset(block, 0x5A, sizeof block);
    const std::u16string line = u"Write Complete(i=12)";
    for (auto _ : state) {
        if (blockDumps) {
            TraceHex(cmd, sizeof cmd);
            TraceHex(block, sizeof block);
        } else {
            TraceText(line.data(), static_cast<int32_t>(line.size()));
        }
    }
    g_bTraceEnabled = 0;
    // One block's dumps are 12 records: 4 lines of 16 bytes for the command, 8 for the block.
    state.SetItemsProcessed(state.iterations() * (blockDumps ? 12 : 1));
}

void BM_TraceText(benchmark::State& state) {
    TraceBench(state, false);
}
void BM_TraceBlockDumps(benchmark::State& state) {
    TraceBench(state, true);
}
BENCHMARK(BM_TraceText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceBlockDumps)->Unit(benchmark::kMicrosecond);

// The probe frame's answer is on the read pipe already when the receive starts.
void BM_ReceiveReadyFrame(benchmark::State& state) {
    const auto flavour = static_cast<int>(state.range(0));
    ServedLoggers loggers(1, flavour);
    if (!loggers.ok() || HxLinkKit_GetConnectNum() != 1 || HxLinkKit_OpenDevice(0) != 0) {
        state.SkipWithError("no logger to receive from");
        return;
    }
    unsigned char cmd[hx::kFrameSize];
    hx::BuildProbeCmd(cmd);
    for (auto _ : state) {
        state.PauseTiming();
        HxLinkKit_SndData(0, cmd, sizeof cmd);
        // Outside the timing: give the simulated logger time to answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
        unsigned char rsp[hx::kFrameSize] = {};
        uint32_t got = 0;
        if (HxLinkKit_RcvData(0, rsp, 2, &got, 0) != 0 || got != hx::kFrameSize) {
            state.SkipWithError("no answer");
            break;
        }
    }
    HxLinkKit_CloseDevice(0);
}
BENCHMARK(BM_ReceiveReadyFrame)
    ->ArgName("flavour")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

// The whole probe on the real stand-in with the pauses on a virtual clock: what is left is the
// probe's own cost (enumeration, opens, frames, reads, closes).
void BM_ProbeBeyondPauses(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    ServedLoggers loggers(count, 2);
    if (!loggers.ok()) {
        state.SkipWithError("cannot serve the loggers");
        return;
    }
    hx::VirtualClock clock;
    hx::SetClock(&clock);
    g_bTraceEnabled = 0;
    for (auto _ : state) {
        if (ProbeLoggers() != count) {
            state.SkipWithError("the probe did not find every logger");
            break;
        }
    }
    hx::SetClock(nullptr);
}
BENCHMARK(BM_ProbeBeyondPauses)
    ->ArgName("loggers")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
