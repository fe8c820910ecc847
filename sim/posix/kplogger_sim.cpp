// kplogger-sim: serves simulated KP/KN-63 loggers on the POSIX stand-in for the USB driver and
// prints what they receive. See --help.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/os/posix/standin.h"
#include "res/hx_version.h"
#include "sim/model/logger_description.h"
#include "sim/model/logger_model.h"
#include "sim/model/replay_run.h"
#include "sim/model/sim_report.h"
#include "sim/posix/device_server.h"
#include "sim/posix/regular_file.h"
#include "sim/posix/sim_options.h"

namespace {

std::mutex g_printMutex;
bool g_outputLost = false;  // under g_printMutex

void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0 && !g_outputLost) {
        // A full disk or a file size limit: whoever reads the output would wait for lines
        // that never come. Said once; the exit status says it too.
        g_outputLost = true;
        std::fprintf(stderr, "kplogger-sim: cannot write its output: %s\n", std::strerror(errno));
    }
}

// 0, or 1 once output was lost.
int ExitStatus() {
    std::lock_guard<std::mutex> lock(g_printMutex);
    return g_outputLost ? 1 : 0;
}

void PrintError(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// rename puts the new file in place of an existing one in a single step, provided both are on the
// same file system, as a temporary file beside its target is.
bool MoveOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Waits for SIGINT, SIGTERM or SIGHUP, calling tick every 200 ms meanwhile.
template <typename Tick>
void WaitForEnd(const sigset_t& endSignals, Tick tick) {
    for (;;) {
        const timespec every{0, 200'000'000};
        // Returns the signal number, or -1 on timeout or interruption, which both lead to a tick.
        // The signals must already be blocked, or their default action would end the process
        // before this call sees them.
        if (sigtimedwait(&endSignals, nullptr, &every) > 0) return;
        tick();
    }
}

// --replay: one logger answering from a recording, served on the stand-in.
int Replay(const hxsim::posix::SimOptions& options, const std::string& root,
           const sigset_t& endSignals) {
    hxsim::posix::DeviceServer server(root);
    hxsim::ReplayHost host;
    host.readFile = hxsim::posix::ReadRegularFile;
    host.serve = [&](const hxsim::LoggerConfig& c, std::shared_ptr<hxlink::sim::Device> device,
                     std::string* path, std::string* error) {
        const bool quiet = options.quiet;
        server.SetLog([quiet](const std::string& name, const std::string& line) {
            if (!quiet) Print("[" + name + "] " + line);
        });
        server.SetVerbose(options.verbose);
        if (!server.Add(c.name, hxlink::DriverModeFromNumber(c.flavour), std::move(device),
                        error) ||
            !server.Start(error))
            return false;
        *path = server.DevicePath(c.name);
        return true;
    };
    host.waitForEnd = [&endSignals] { WaitForEnd(endSignals, [] {}); };
    host.stopServing = [&server] { server.Stop(); };
    host.print = Print;
    host.printError = PrintError;
    return hxsim::RunReplay(options, host);
}

}  // namespace

int main(int argc, char** argv) {
    hxsim::posix::SimOptions options;
    std::string error;
    if (!hxsim::posix::ParseSimOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "kplogger-sim: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(hxsim::posix::SimUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("kplogger-sim " HX_VERSION_TEXT "\n", stdout);
        return 0;
    }

    for (const std::string& file : options.saveFiles) {
        if (const std::string kind = hxsim::posix::NotRegularFile(file); !kind.empty()) {
            std::fprintf(stderr, "kplogger-sim: --save %s: it is %s, not a regular file\n",
                         file.c_str(), kind.c_str());
            return 2;
        }
    }

    // The signals that end us are taken synchronously by the main thread; every thread started
    // from here on inherits the mask.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A file size limit on the output or a saved image is a failed write, not the end.
    signal(SIGXFSZ, SIG_IGN);

    const std::string root = options.root.empty() ? hxlink::posix::DeviceRoot() : options.root;
    if (!options.replayFile.empty()) return Replay(options, root, endSignals);
    hxsim::posix::DeviceServer server(root);
    const bool quiet = options.quiet;
    server.SetLog([quiet](const std::string& name, const std::string& line) {
        if (!quiet) Print("[" + name + "] " + line);
    });
    server.SetVerbose(options.verbose);

    std::vector<hxsim::ServedLogger> served;
    for (size_t k = 0; k < options.loggers.size(); ++k) {
        const hxsim::LoggerConfig& config = options.loggers[k];
        auto model = std::make_shared<hxsim::LoggerModel>(config);
        const std::string name = config.name;
        if (!quiet)
            model->SetObserver(
                [name](const std::string& line) { Print("[" + name + "] " + line); });
        if (!server.Add(name, hxlink::DriverModeFromNumber(config.flavour), model, &error)) {
            std::fprintf(stderr, "kplogger-sim: %s\n", error.c_str());
            return 1;
        }
        served.push_back({model, options.saveFiles[k]});
    }
    if (!server.Start(&error)) {
        std::fprintf(stderr, "kplogger-sim: cannot serve: %s\n", error.c_str());
        return 1;
    }
    for (const hxsim::ServedLogger& s : served) {
        const hxsim::LoggerConfig& c = s.model->Config();
        Print(hxsim::ServingLine(c, server.DevicePath(c.name)));
    }
    Print("ready");

    WaitForEnd(endSignals, [&served] {
        for (hxsim::ServedLogger& s : served)
            hxsim::SaveIfNew(s, false, MoveOver, Print, hxsim::posix::NotRegularFile);
    });

    server.Stop();
    for (hxsim::ServedLogger& s : served)
        hxsim::SaveIfNew(s, true, MoveOver, Print, hxsim::posix::NotRegularFile);
    for (const hxsim::ServedLogger& s : served) Print(hxsim::SummaryLine(s));
    return ExitStatus();
}
