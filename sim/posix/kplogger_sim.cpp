// kplogger-sim: serves simulated KP/KN-63 loggers on the POSIX stand-in for the USB driver and
// prints what they receive. See --help.
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_server.h"
#include "logger_model.h"
#include "logger_spec.h"
#include "os/posix_standin.h"
#include "sim_options.h"

namespace {

std::mutex g_printMutex;

void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Served {
    std::shared_ptr<hxsim::LoggerModel> model;
    std::string saveFile;
    int32_t savedTransfers = -1;  // the state last saved, to save each image once
    int32_t savedBlocks = -1;
};

// Writes beside the file and renames, so a reader never sees half an image.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

void SaveIfNew(Served& s, bool atExit) {
    if (s.saveFile.empty()) return;
    const hxsim::Received r = s.model->Snapshot();
    const bool lastArrived = r.haveLast && r.last.lastFlag != 0;
    if (!(lastArrived || (atExit && r.blocks > 0))) return;
    if (r.transfers == s.savedTransfers && r.blocks == s.savedBlocks) return;
    s.savedTransfers = r.transfers;
    s.savedBlocks = r.blocks;
    const std::vector<uint8_t> image = r.ImageBytes();
    const std::string& name = s.model->Config().name;
    if (WriteFileWhole(s.saveFile, image)) {
        Print("[" + name + "] image saved to " + s.saveFile + " (" + std::to_string(image.size()) +
              " bytes)");
    } else {
        Print("[" + name + "] cannot save the image to " + s.saveFile);
    }
}

void PrintSummary(const Served& s) {
    const hxsim::Received r = s.model->Snapshot();
    char line[512];
    std::snprintf(line, sizeof line,
                  "summary %s: probes=%d transfers=%d blocks=%d checksum-errors=%d "
                  "image-bytes=%zu restart=%s complete=%s",
                  s.model->Config().name.c_str(), static_cast<int>(r.probes),
                  static_cast<int>(r.transfers), static_cast<int>(r.blocks),
                  static_cast<int>(r.checksumErrors), r.ImageBytes().size(),
                  r.restarts > 0 ? "yes" : "no", r.CompleteUpdate() ? "yes" : "no");
    Print(line);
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

    // The signals that end us are taken synchronously by the main thread; every thread started
    // from here on inherits the mask.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const std::string root = options.root.empty() ? hxlink::posix::DeviceRoot() : options.root;
    hxsim::posix::DeviceServer server(root);
    const bool quiet = options.quiet;
    server.SetLog([quiet](const std::string& name, const std::string& line) {
        if (!quiet) Print("[" + name + "] " + line);
    });
    server.SetVerbose(options.verbose);

    std::vector<Served> served;
    for (size_t k = 0; k < options.loggers.size(); ++k) {
        const hxsim::LoggerConfig& config = options.loggers[k];
        auto model = std::make_shared<hxsim::LoggerModel>(config);
        const std::string name = config.name;
        if (!quiet)
            model->SetObserver(
                [name](const std::string& line) { Print("[" + name + "] " + line); });
        const auto flavour =
            config.flavour == 2 ? hxlink::sim::Flavour::Alternate : hxlink::sim::Flavour::Primary;
        if (!server.Add(name, flavour, model, &error)) {
            std::fprintf(stderr, "kplogger-sim: %s\n", error.c_str());
            return 1;
        }
        served.push_back({model, options.saveFiles[k]});
    }
    if (!server.Start(&error)) {
        std::fprintf(stderr, "kplogger-sim: cannot serve: %s\n", error.c_str());
        return 1;
    }
    for (const Served& s : served) {
        const hxsim::LoggerConfig& c = s.model->Config();
        std::string line = "[" + c.name + "] serving flavour " + std::to_string(c.flavour) +
                           " model " + std::to_string(c.modelCode) + " at " +
                           server.DevicePath(c.name);
        if (!c.faults.empty()) line += " (" + hxsim::FormatLoggerSpec(c) + ")";
        Print(line);
    }
    Print("ready");

    for (;;) {
        const timespec tick{0, 200'000'000};
        const int sig = sigtimedwait(&endSignals, nullptr, &tick);
        if (sig > 0) break;
        for (Served& s : served) SaveIfNew(s, false);
    }

    server.Stop();
    for (Served& s : served) SaveIfNew(s, true);
    for (const Served& s : served) PrintSummary(s);
    return 0;
}
