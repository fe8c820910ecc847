// KPKN63Station on Linux: the service station on a terminal or in a pipe (README.md).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>

#include "platform/posix/standard_streams.h"
#include "res/resource.h"
#include "station/host.h"
#include "station/posix/host.h"
#include "station/station.h"

namespace {

// The requests to end become a count the run looks at, so a transfer is never cut off half-way.
constexpr int kRequestSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

std::atomic<int> g_interrupts{0};
// Where a change of the terminal's size (SIGWINCH) is told.
std::atomic<station::RowConsole*> g_console{nullptr};

bool StartSignalThread(const sigset_t& set) try {
    std::thread([set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig != SIGWINCH) {
                ++g_interrupts;
            } else if (station::RowConsole* c = g_console.load()) {
                c->Resized();
            }
        }
    }).detach();
    return true;
} catch (const std::system_error&) {
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hx::terminal::OpenMissingStandardStreams()) return 2;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kRequestSignals) sigaddset(&set, sig);
    sigaddset(&set, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit is a record that cannot be written, told as such, not the end.
    std::signal(SIGXFSZ, SIG_IGN);

    station::PosixConsole console;
    g_console = &console;
    if (!StartSignalThread(set)) {
        console.Line(station::ShortOfText(IDS_NO_THREAD), true);
        _exit(station::kExitNothingWritten);
    }
    station::InputQueue input;
    station::PosixPorts ports;
    const station::HostParts parts{&console, &input, &ports, &g_interrupts,
                                   station::ReadStandardInput};
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = station::StationMain(args, parts);
    // Worker threads have ended; the reader thread may still wait on input.
    std::fflush(stdout);
    _exit(status);
}
