#include "station/host.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "engine/logger_lock.h"
#include "engine/system.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "station/display.h"
#include "station/files.h"
#include "station/kit.h"
#include "station/options.h"
#include "station/record.h"
#include "station/recorder.h"
#include "station/round.h"
#include "station/station.h"

#ifndef HX_STATION_VERSION
#define HX_STATION_VERSION "0"
#endif

namespace station {
namespace {

// Whether files can be made in dir: one is made and removed again.
bool FolderWritable(const std::string& dir) {
    if (!MakeFolder(dir)) return false;
    const std::string probe = JoinFile(dir, ".KPKN63Station-write-test");
    // OpenNewFile refuses an existing file, so a probe left by an interrupted run would otherwise
    // make a writable folder look unwritable.
    RemoveFile(probe);
    std::FILE* f = OpenNewFile(probe);
    if (f == nullptr) return false;
    const bool ok = std::fclose(f) == 0;
    RemoveFile(probe);
    return ok;
}

// A start-up that ends before any logger is touched: the text on the error stream, and with
// --json also one object {error, message} on standard output, so a script never has to read the
// error stream. error is a stable English word.
int Refuse(Console& console, bool json, const char* error, const std::string& text, int status) {
    console.Line(text, true);
    if (json) console.Record(ErrorJsonLine(error, text) + "\n");
    return status;
}

// The stable word of a kit that is not usable, by the text that says why.
const char* KitError(int textId) {
    switch (textId) {
        case IDS_BAD_CONTROL_FILE:
            return "control-file";
        case IDS_IMAGE_DAMAGED:
            return "image-damaged";
        case IDS_KIT_NOT_SIGNED:
            return "kit-not-signed";
        default:
            return "image-unreadable";
    }
}

// The logger lock not had: another updater holds it, or it could not be had at all.
int RefuseLock(Console& console, bool json, const hx::LoggerLock& lock) {
    if (lock.Busy())
        return Refuse(console, json, "busy", Text(IDS_STATION_BUSY), kExitNothingWritten);
    return Refuse(console, json, "lock", hx::Utf16ToUtf8(lock.Message()), kExitNothingWritten);
}

// What a round will need at once that the system may not give: descriptors, its thread and a
// worker side by side, memory. 0, or the text naming what is short, asked before any logger is
// touched.
int MissingForRounds() {
    if (const int missing = hx::System().MissingResource(); missing != 0) return missing;
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    const auto wait = [&gate] { std::lock_guard<std::mutex> pass(gate); };
    std::thread round;
    std::thread worker;
    bool started = true;
    try {
        round = std::thread(wait);
        worker = std::thread(wait);
    } catch (const std::system_error&) {
        started = false;
    }
    hold.unlock();
    if (round.joinable()) round.join();
    if (worker.joinable()) worker.join();
    if (!started) return IDS_NO_THREAD;
    // Room for a round's records, traces and buffers beside the workers' stacks.
    const std::unique_ptr<char[]> room(new (std::nothrow) char[size_t{1} << 20]);
    return room ? 0 : IDS_NO_MEMORY;
}

// The results file can be appended to, or the run ends here: exit 2 when the file named is no
// file for records, 3 when the system is short of what it takes.
int OpenRecorder(Recorder& recorder, const std::string& path, Console& console, bool json) {
    FileError why;
    if (recorder.Open(path, &why)) return 0;
    if (why.fault == FileFault::TooManyFiles || why.fault == FileFault::NoMemory) {
        return Refuse(
            console, json, "short-of-resources",
            ShortOfText(why.fault == FileFault::TooManyFiles ? IDS_TOO_MANY_FILES : IDS_NO_MEMORY),
            kExitNothingWritten);
    }
    return Refuse(console, json, "results-unwritable",
                  Format(IDS_STATION_RESULTS_UNWRITABLE, {path + " (" + FileFaultText(why) + ")"}),
                  kExitKitOrUsage);
}

}  // namespace

std::string ShortOfText(int textId) {
    return Text(IDS_CANNOT_START) + "\n" + Text(textId);
}

int StationMain(const std::vector<std::string>& args, const HostParts& parts) {
    Console& console = *parts.console;
    Options options;
    std::string error;
    // Known before the options are: a usage error is an object too when --json was asked for.
    const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
    if (!ParseOptions(args, &options, &error, parts.slashHelp)) {
        return Refuse(console, json, "usage", Format(IDS_STATION_USAGE_ERROR, {error}),
                      kExitKitOrUsage);
    }
    if (options.help) {
        console.Line(Text(IDS_STATION_HELP), false);
        return kExitAllUpdated;
    }
    if (options.version) {
        console.Line(std::string("KPKN63Station ") + HX_STATION_VERSION, false);
        return kExitAllUpdated;
    }
    if (options.list) {
        // No kit and no consent: the list writes nothing. The lock is held while it probes.
        // No device root at all: no logger is attached, and the list says so.
        hx::LoggerLock lock;
        if (!lock.Held() && !lock.NowhereToAttach()) return RefuseLock(console, json, lock);
        const Kit none;
        EngineAdapter engine(none);
        return ListLoggers(options, engine, *parts.ports, console);
    }
    const std::string kitDir = options.kitDir.empty() ? ProgramFolder() : options.kitDir;
    Kit kit;
    int bad = 0;
    if (!LoadKit(kitDir, &kit, &bad)) {
        return Refuse(console, json, KitError(bad), Format(IDS_STATION_KIT_BAD, {Text(bad)}),
                      kExitKitOrUsage);
    }
    if (options.resultsFile.empty())
        options.resultsFile = JoinFile(kitDir, "KPKN63Station-results.jsonl");
    Recorder recorder(options.json ? [&console](const std::string& line) { console.Record(line); }
                                   : Recorder::Out(),
                      [&console](const std::string& line) { console.Line(line, true); });
    // Before any logger is touched: a record that cannot be kept is a run that cannot be done.
    if (const int status = OpenRecorder(recorder, options.resultsFile, console, json); status != 0)
        return status;
    if (!options.tracesDir.empty() && !FolderWritable(options.tracesDir)) {
        return Refuse(console, json, "traces-unwritable",
                      Format(IDS_STATION_TRACES_UNWRITABLE, {options.tracesDir}), kExitKitOrUsage);
    }
    // For the whole run: the dialog program and other stations touch no logger meanwhile.
    hx::LoggerLock lock;
    if (!lock.Held()) return RefuseLock(console, json, lock);
    if (!options.quiet) {
        console.Line(Text(IDS_STATION_TITLE), options.json);
        console.Line(Format(IDS_STATION_VERSION, {kit.version}), options.json);
    }
    const int missing =
        StartInputReader(*parts.input, parts.readInput) ? MissingForRounds() : IDS_NO_THREAD;
    if (missing != 0)
        return Refuse(console, json, "short-of-resources", ShortOfText(missing),
                      kExitNothingWritten);

    EngineAdapter engine(kit);
    RunSetup setup;
    setup.options = options;
    setup.engine = &engine;
    setup.ports = parts.ports;
    setup.recorder = &recorder;
    setup.console = &console;
    setup.input = parts.input;
    setup.interrupts = parts.interrupts;
    setup.sha256 = kit.sha256;
    setup.version = kit.version;
    return RunStation(setup);
}

}  // namespace station
