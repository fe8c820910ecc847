// kplogger-sim.exe: serves simulated KP/KN-63 loggers to HxLinkKit.dll through SetupAPI and
// named pipes, and prints what they receive. See --help.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/common/driver_mode.h"
#include "link/common/guid.h"
#include "res/hx_version.h"
#include "sim/model/logger_description.h"
#include "sim/model/logger_model.h"
#include "sim/model/replay_run.h"
#include "sim/model/sim_report.h"
#include "sim/win32/device_registry.h"
#include "sim/win32/pipe_server.h"
#include "sim/win32/regular_file.h"
#include "sim/win32/win_options.h"

namespace {

using hxsim::win32::DeviceRegistration;
using hxsim::win32::PipeLog;
using hxsim::win32::PipeServer;

// Held for a whole line, since the pipe servers log from their own threads while the main thread
// prints.
std::mutex g_printMutex;
// Set by the console handler or the stdin watcher, and never reset; Run creates it before either
// can use it.
HANDLE g_stop = nullptr;

void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed per line so that a parent reading through a pipe sees each one at once.
    std::fflush(stdout);
}

std::wstring Widen(const std::string& s) {
    std::wstring w;
    // Maps each byte to one character without decoding UTF-8. The cast prevents sign extension:
    // 0xE9 becomes 0x00E9, not 0xFFE9.
    for (char c : s) w.push_back(static_cast<unsigned char>(c));
    return w;
}

// Text form of the interface class a logger of that flavour (1 or 2) registers under.
std::wstring ClassText(int flavour) {
    return Widen(hxlink::GuidText(hxlink::InterfaceGuid(hxlink::DriverModeFromNumber(flavour))));
}

std::string Utf8(const wchar_t* w) {
    // With length -1 the count includes the terminator: "ab" gives n = 3, and the final resize
    // cuts the string back to 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

void PrintError(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The pipe name of a logger's device. It carries our process id: pipe names are global to the
// wineserver.
std::wstring PipeRef(const std::string& name) {
    return Widen("kplogger-" + std::to_string(GetCurrentProcessId()) + "-" + name);
}

// The server's lines about a logger, unless quiet.
PipeLog ServerLog(const std::string& name, bool quiet) {
    // Captures by value, because the server's thread calls this long after ServerLog has returned.
    return [name, quiet](const std::string& line) {
        if (!quiet) Print("[" + name + "] " + line);
    };
}

BOOL WINAPI OnConsoleEvent(DWORD) {
    // Runs on a thread the system starts, so it only signals. Returning TRUE keeps the default
    // Ctrl+C handling from ending the process before the devices are unregistered.
    SetEvent(g_stop);
    return TRUE;
}

struct Served : hxsim::ServedLogger {
    // Held by pointer because a DeviceRegistration can be neither copied nor moved, while Served
    // is moved into a vector.
    std::unique_ptr<DeviceRegistration> registration;
    std::unique_ptr<PipeServer> server;
    std::wstring ref;  // the device's pipe name
};

bool Register(Served& s, std::string* error) {
    const hxsim::LoggerConfig& c = s.model->Config();
    return s.registration->Register(Widen(c.name), ClassText(c.flavour), s.ref, error);
}

// The enumeration lists a logger exactly while it is on the bus.
void FollowPresence(Served& s) {
    // Register fills the device path and Unregister clears it, so it doubles as the registered
    // flag.
    const bool registered = !s.registration->DevicePath().empty();
    if (s.server->Unplugged() && registered) {
        s.registration->Unregister();
    } else if (!s.server->Unplugged() && !registered) {
        // A failed attempt leaves the path empty, so the next tick tries again.
        std::string error;
        if (!Register(s, &error))
            Print("[" + s.model->Config().name + "] cannot register: " + error);
    }
}

bool MoveOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Ends the run when standard input closes (the parent went away or closed our pipe).
void WatchStdin() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD n = 0;
    // Input is read and thrown away; a failed or empty read ends the loop. Without a usable stdin
    // handle the run is ended at once.
    while (in && in != INVALID_HANDLE_VALUE && ReadFile(in, buffer, sizeof buffer, &n, nullptr) &&
           n > 0) {
    }
    SetEvent(g_stop);
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Until a console event, the stop file or (if asked) the end of standard input.
void WaitForEnd(const hxsim::win32::WinSimOptions& options, const std::function<void()>& tick) {
    // Detached because ReadFile can block for as long as the parent keeps the pipe open. The
    // thread uses nothing of this function, only g_stop.
    if (options.stopOnStdinEnd) std::thread(WatchStdin).detach();
    // The event ends the wait at once, while the stop file is looked for only every 100 ms. tick
    // runs on the calling thread, and not after either has ended the wait.
    while (WaitForSingleObject(g_stop, 100) == WAIT_TIMEOUT) {
        if (!options.stopFile.empty() && FileExists(options.stopFile)) break;
        tick();
    }
}

// --replay: one logger answering from a recording, registered and served as pipes.
int Replay(const hxsim::win32::WinSimOptions& options) {
    std::unique_ptr<PipeServer> server;
    DeviceRegistration registration;
    hxsim::ReplayHost host;
    host.readFile = hxsim::win32::ReadRegularFile;
    host.serve = [&](const hxsim::LoggerConfig& c, std::shared_ptr<hxlink::sim::Device> device,
                     std::string* path, std::string* error) {
        const std::wstring ref = PipeRef(c.name);
        server = std::make_unique<PipeServer>(ref, hxlink::DriverModeFromNumber(c.flavour),
                                              std::move(device), ServerLog(c.name, options.quiet),
                                              options.verbose);
        if (!server->Start(error) ||
            !registration.Register(Widen(c.name), ClassText(c.flavour), ref, error))
            return false;
        *path = registration.DevicePath();
        return true;
    };
    host.waitForEnd = [&options] { WaitForEnd(options, [] {}); };
    host.stopServing = [&] {
        registration.Unregister();
        if (server) server->Stop();
    };
    host.print = Print;
    host.printError = PrintError;
    return hxsim::RunReplay(options, host);
}

int Run(const hxsim::win32::WinSimOptions& options) {
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_stop) {
        std::fprintf(stderr, "kplogger-sim: cannot create an event\n");
        return 1;
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    hxsim::win32::RemoveStaleRegistrations();
    if (!options.replayFile.empty()) return Replay(options);

    std::vector<Served> served;
    std::string error;
    bool ok = true;
    for (size_t k = 0; ok && k < options.loggers.size(); ++k) {
        const hxsim::LoggerConfig& config = options.loggers[k];
        Served s;
        s.model = std::make_shared<hxsim::LoggerModel>(config);
        s.saveFile = options.saveFiles[k];
        const std::string name = config.name;
        if (!options.quiet)
            s.model->SetObserver(
                [name](const std::string& line) { Print("[" + name + "] " + line); });
        s.ref = PipeRef(name);
        s.server =
            std::make_unique<PipeServer>(s.ref, hxlink::DriverModeFromNumber(config.flavour),
                                         s.model, ServerLog(name, options.quiet), options.verbose);
        s.registration = std::make_unique<DeviceRegistration>();
        if (!s.server->Start(&error) || !Register(s, &error)) {
            std::fprintf(stderr, "kplogger-sim: %s: %s\n", name.c_str(), error.c_str());
            ok = false;
        }
        served.push_back(std::move(s));
    }
    if (ok) {
        for (Served& s : served) {
            Print(hxsim::ServingLine(s.model->Config(), s.registration->DevicePath()));
            // Registered once for its path; one that is not on the bus yet leaves at once.
            if (s.server->Unplugged()) s.registration->Unregister();
        }
        Print("ready");
        WaitForEnd(options, [&served] {
            for (Served& s : served) {
                hxsim::SaveIfNew(s, false, MoveOver, Print, hxsim::win32::NotRegularFile);
                FollowPresence(s);
            }
        });
    }
    for (Served& s : served) {
        s.registration->Unregister();
        s.server->Stop();
    }
    if (!ok) return 1;
    for (Served& s : served)
        hxsim::SaveIfNew(s, true, MoveOver, Print, hxsim::win32::NotRegularFile);
    for (const Served& s : served) Print(hxsim::SummaryLine(s));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
    std::vector<const char*> argp;
    for (const std::string& a : args) argp.push_back(a.c_str());

    hxsim::win32::WinSimOptions options;
    std::string error;
    if (!hxsim::win32::ParseWinSimOptions(argc, argp.data(), &options, &error)) {
        std::fprintf(stderr, "kplogger-sim: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(hxsim::win32::WinSimUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("kplogger-sim " HX_VERSION_TEXT "\n", stdout);
        return 0;
    }
    for (const std::string& file : options.saveFiles) {
        if (const std::string kind = hxsim::win32::NotRegularFile(file); !kind.empty()) {
            std::fprintf(stderr, "kplogger-sim: --save %s: it is %s, not a regular file\n",
                         file.c_str(), kind.c_str());
            return 2;
        }
    }
    return Run(options);
}
