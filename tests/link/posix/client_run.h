// Runs the ABI client (a fresh process, so a fresh library) and splits its lines into words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hxtest {

struct ClientLine {
    std::vector<std::string> words;  // e.g. {"rcv", "0", "-4", "0", "<hex>"}
    int64_t ms = -1;                 // how long the call took
    std::string Word(size_t i) const { return i < words.size() ? words[i] : std::string(); }
};

// One line per command; a missing line (crash, hang) shows as fewer lines than commands.
std::vector<ClientLine> RunClient(const std::vector<std::string>& commands, int timeoutMs = 60000);

// The client's command line, and its output split into lines (echo lines left out).
std::vector<std::string> ClientArgv(const std::vector<std::string>& commands);
std::vector<ClientLine> ParseClientOutput(const std::string& out);

std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace hxtest
