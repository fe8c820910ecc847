#include "station/host.h"

#include <cstdio>

#include "engine/logger_lock.h"
#include "res/string_table.h"
#include "station/engine_adapter.h"
#include "station/files.h"
#include "station/kit.h"
#include "station/options.h"
#include "station/recorder.h"
#include "station/station.h"
#include "station/station_strings.h"

#ifndef HX_STATION_VERSION
#define HX_STATION_VERSION "0"
#endif

namespace station {
namespace {

std::string Text(int id) {
    return hx::Utf16ToUtf8(hx::TableString(id));
}

std::string With(int id, const std::string& arg) {
    std::string text = Text(id);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

// Whether files can be made in dir: one is made and removed again.
bool FolderWritable(const std::string& dir) {
    if (!MakeFolder(dir)) return false;
    const std::string probe = JoinFile(dir, ".KPKN63Station-write-test");
    RemoveFile(probe);
    std::FILE* f = OpenNewFile(probe);
    if (f == nullptr) return false;
    const bool ok = std::fclose(f) == 0;
    RemoveFile(probe);
    return ok;
}

}  // namespace

int StationMain(const std::vector<std::string>& args, const HostParts& parts) {
    Console& console = *parts.console;
    Options options;
    std::string error;
    if (!ParseOptions(args, &options, &error)) {
        console.Line(With(IDS_STATION_USAGE_ERROR, error), true);
        return kExitKitOrUsage;
    }
    if (options.help) {
        console.Line(Text(IDS_STATION_HELP), false);
        return kExitAllUpdated;
    }
    if (options.version) {
        console.Line(std::string("KPKN63Station ") + HX_STATION_VERSION, false);
        return kExitAllUpdated;
    }
    const std::string kitDir = options.kitDir.empty() ? ProgramFolder() : options.kitDir;
    Kit kit;
    int bad = 0;
    if (!LoadKit(kitDir, &kit, &bad)) {
        console.Line(With(IDS_STATION_KIT_BAD, Text(bad)), true);
        return kExitKitOrUsage;
    }
    if (options.resultsFile.empty())
        options.resultsFile = JoinFile(kitDir, "KPKN63Station-results.jsonl");
    Recorder recorder(options.json ? [&console](const std::string& line) { console.Record(line); }
                                   : std::function<void(const std::string&)>());
    // Before any logger is touched: a record that cannot be kept is a run that cannot be done.
    if (!recorder.Open(options.resultsFile)) {
        console.Line(With(IDS_STATION_RESULTS_UNWRITABLE, options.resultsFile), true);
        return kExitKitOrUsage;
    }
    if (!options.tracesDir.empty() && !FolderWritable(options.tracesDir)) {
        console.Line(With(IDS_STATION_TRACES_UNWRITABLE, options.tracesDir), true);
        return kExitKitOrUsage;
    }
    // For the whole run: the dialog program and other stations touch no logger meanwhile.
    hx::LoggerLock lock;
    if (!lock.Held()) {
        console.Line(Text(IDS_STATION_BUSY), true);
        return kExitNothingWritten;
    }
    if (!options.quiet) {
        console.Line(Text(IDS_STATION_TITLE), options.json);
        console.Line(With(IDS_STATION_VERSION, kit.version), options.json);
    }
    parts.startInput(*parts.input);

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
