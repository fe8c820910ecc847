#include "tests/link/posix/client_run.h"

#include <cstdio>
#include <sstream>

#include "tests/link/posix/process.h"

namespace hxtest {

std::vector<std::string> ClientArgv(const std::vector<std::string>& commands) {
    std::vector<std::string> argv = {HX_ABI_CLIENT};
    argv.insert(argv.end(), commands.begin(), commands.end());
    return argv;
}

std::vector<ClientLine> RunClient(const std::vector<std::string>& commands, int timeoutMs) {
    return ParseClientOutput(Run(ClientArgv(commands), timeoutMs).out);
}

std::vector<ClientLine> ParseClientOutput(const std::string& out) {
    std::vector<ClientLine> lines;
    std::istringstream in(out);
    std::string text;
    while (std::getline(in, text)) {
        if (text.rfind("echo ", 0) == 0) continue;
        ClientLine line;
        std::istringstream words(text);
        std::string w;
        while (words >> w) {
            if (w.rfind("ms=", 0) == 0)
                line.ms = std::stoll(w.substr(3));
            else
                line.words.push_back(w);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char h[3];
    for (uint8_t b : bytes) {
        std::snprintf(h, sizeof h, "%02x", b);
        s += h;
    }
    return s;
}

}  // namespace hxtest
