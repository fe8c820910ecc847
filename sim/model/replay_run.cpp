/*
 * Carries a replay from file to summary: the host reads the bytes, a support bundle is unwrapped
 * to the trace inside it, and the parsed recording goes to a ReplayLogger that the host serves
 * until it is told to end. A failure before that point prints one line and gives exit status 1.
 * ReadAtMost is a bounded read loop over a callback, so it makes no OS call itself.
 */
#include "sim/model/replay_run.h"

#include <algorithm>
#include <utility>

#include "formats/support_bundle.h"
#include "sim/model/replay.h"

namespace hxsim {

std::string FileTooLarge(uint64_t size, size_t limit) {
    return "it has " + std::to_string(size) + " bytes, more than " + std::to_string(limit);
}

bool ReadAtMost(const ReadSome& read, size_t expected, size_t limit, std::vector<uint8_t>* bytes,
                std::string* error) {
    // One byte more than expected: a file that grew shows it.
    bytes->resize(std::min(expected, limit) + 1);
    size_t got = 0;
    for (;;) {
        const int64_t n = read(bytes->data() + got, bytes->size() - got, error);
        if (n < 0) break;
        got += static_cast<size_t>(n);
        // The buffer never grows past limit + 1, so got can exceed limit by one byte at most. That
        // byte tells a file of exactly limit bytes from a larger one.
        if (got > limit) {
            *error = FileTooLarge(got, limit);
            break;
        }
        if (n == 0) {
            bytes->resize(got);
            return true;
        }
        // The buffer always has room before the next read, so a result of 0 can only mean the end
        // of the file. With expected 100 and limit 150 the sizes are 101, then 151.
        if (got == bytes->size()) bytes->resize(std::min(limit + 1, 2 * got));
    }
    bytes->clear();
    return false;
}

int RunReplay(const SimCli& options, const ReplayHost& host) {
    const std::string& path = options.replayFile;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!host.readFile(path, kMaxRecordingBytes, &bytes, &error)) {
        host.printError("kplogger-sim: cannot replay " + path + ": " + error);
        return 1;
    }
    if (hx::LooksLikeBundle(bytes.data(), bytes.size())) {
        // A support bundle: the recording it carries. (TraceScope tells whether it is intact.)
        hx::Bundle bundle;
        if (!hx::ParseBundle(bytes.data(), bytes.size(), nullptr, &bundle, nullptr, &error)) {
            host.printError("kplogger-sim: " + path + ": " + error);
            return 1;
        }
        bytes.assign(bundle.trace.begin(), bundle.trace.end());
    }
    Recording recording;
    if (!ParseRecording(bytes.data(), bytes.size(), &recording, &error)) {
        host.printError("kplogger-sim: " + path + ": " + error);
        return 1;
    }
    bytes = {};
    // ParseSimCli accepts --replay only with exactly one logger, so index 0 is the one to serve.
    const LoggerConfig& c = options.loggers[0];
    // The counts and notes are copied out here because the recording is moved into the logger
    // below.
    const size_t commands = recording.exchanges.size();
    const size_t records = recording.records;
    const std::vector<std::string> notes = recording.notes;
    auto replay = std::make_shared<ReplayLogger>(std::move(recording));
    if (!options.quiet)
        replay->SetObserver([print = host.print, name = c.name](const std::string& line) {
            print("[" + name + "] " + line);
        });
    std::string devicePath;
    if (!host.serve(c, replay, &devicePath, &error)) {
        host.printError("kplogger-sim: cannot serve " + c.name + ": " + error);
        host.stopServing();
        return 1;
    }
    host.print("[" + c.name + "] replaying " + path + " (" + std::to_string(commands) +
               " commands in " + std::to_string(records) + " records) at " + devicePath);
    for (const std::string& note : notes) host.print("[" + c.name + "] " + note);
    host.print("ready");
    host.waitForEnd();
    host.stopServing();
    host.print(replay->SummaryLine(c.name));
    return 0;
}

}  // namespace hxsim
