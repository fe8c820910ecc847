// --replay as both simulator programs run it: the recording read and checked, one logger served
// from it until the program is told to end, and its summary. Portable: each program brings its
// own way of reading the file, serving a logger and waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device/sim_device.h"
#include "sim/model/sim_cli.h"

namespace hxsim {

struct ReplayHost {
    // Reads a regular file of at most limit bytes whole; false with *error naming what is wrong
    // (never waits on something that is not a file).
    std::function<bool(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                       std::string* error)>
        readFile;
    // Serves device as the logger config describes; *devicePath: where the library finds it.
    std::function<bool(const LoggerConfig& config, std::shared_ptr<hxlink::sim::Device> device,
                       std::string* devicePath, std::string* error)>
        serve;
    std::function<void()> waitForEnd;
    std::function<void()> stopServing;
    std::function<void(const std::string& line)> print;       // standard output
    std::function<void(const std::string& line)> printError;  // standard error
};

// Runs options.replayFile; the program's exit status (0 ended as asked, 1 not served).
int RunReplay(const SimCli& options, const ReplayHost& host);

// "it has SIZE bytes, more than LIMIT": the words for a file too large to be read.
std::string FileTooLarge(uint64_t size, size_t limit);

// One read of a file: the bytes read into into (at most room), 0 at its end, or -1 with *error.
using ReadSome = std::function<int64_t(uint8_t* into, size_t room, std::string* error)>;

// Reads a file whose size was expected bytes to its end, but never more than limit bytes: a
// file that grows while it is read is refused, not followed. False with *error.
bool ReadAtMost(const ReadSome& read, size_t expected, size_t limit, std::vector<uint8_t>* bytes,
                std::string* error);

}  // namespace hxsim
