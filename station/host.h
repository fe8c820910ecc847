// What the platform's main does around the portable run: the start-up checks in their order and
// the texts they give. The platform provides the console, the ports and the signals.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "station/console.h"
#include "station/ports.h"

namespace station {

struct HostParts {
    Console* console = nullptr;
    InputQueue* input = nullptr;
    Ports* ports = nullptr;
    std::atomic<int>* interrupts = nullptr;
    // Reads standard input into lines until its end, on the reader thread that is started
    // after the start-up checks (so a kit error asks nothing).
    void (*readInput)(LineSplitter&) = nullptr;
    // "/?" asks for the help: true on Windows.
    bool slashHelp = false;
};

// "The PC is short of resources ..." and the line naming what is short (textId).
std::string ShortOfText(int textId);

// The whole program after the platform's set-up: options, kit, results file, trace folder, the
// logger lock, version, consent and rounds. Returns the exit status.
int StationMain(const std::vector<std::string>& args, const HostParts& parts);

}  // namespace station
