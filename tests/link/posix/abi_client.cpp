// Drives libHxLinkKit.so through its six exports, one command per argument, and prints one line
// per command, so each test scenario runs in a fresh process with a fresh library state.
//
//   count            -> "count N ms=T"
//   open:I           -> "open I R ms=T"
//   close:I          -> "close I ms=T"
//   snd:I:HEX        -> "snd I R ms=T"
//   rcv:I:SEC:EMPTY  -> "rcv I R N HEX64 ms=T"   (the buffer is zeroed before the call)
//   vend:I:REQ       -> "vend I R ms=T"
//   sleep:MS         -> "sleep MS ms=T"
//   echo:TEXT        -> "echo TEXT"            (at once, so a test can tell where the client is)
//   waitfile:PATH    -> "waitfile PATH ms=T"   (until PATH exists, at most 60 s)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/HxLinkKit.h"

namespace {

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = s.find(':', start);
        parts.push_back(s.substr(start, colon - start));
        if (colon == std::string::npos) return parts;
        start = colon + 1;
    }
}

int32_t Num(const std::vector<std::string>& p, size_t i) {
    return i < p.size() ? static_cast<int32_t>(std::strtol(p[i].c_str(), nullptr, 0)) : 0;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(
            static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        const std::vector<std::string> p = Split(argv[a]);
        const auto start = std::chrono::steady_clock::now();
        std::string line;
        if (p[0] == "count") {
            line = "count " + std::to_string(HxLinkKit_GetConnectNum());
        } else if (p[0] == "open") {
            line = "open " + p.at(1) + " " + std::to_string(HxLinkKit_OpenDevice(Num(p, 1)));
        } else if (p[0] == "close") {
            HxLinkKit_CloseDevice(Num(p, 1));
            line = "close " + p.at(1);
        } else if (p[0] == "snd") {
            const std::vector<unsigned char> data = FromHex(p.size() > 2 ? p[2] : "");
            line = "snd " + p.at(1) + " " +
                   std::to_string(HxLinkKit_SndData(Num(p, 1), data.data(),
                                                    static_cast<int32_t>(data.size())));
        } else if (p[0] == "rcv") {
            unsigned char buf[64] = {};
            uint32_t got = 0;
            const int32_t r = HxLinkKit_RcvData(Num(p, 1), buf, Num(p, 2), &got, Num(p, 3));
            line = "rcv " + p.at(1) + " " + std::to_string(r) + " " + std::to_string(got) + " ";
            char hex[3];
            for (unsigned char b : buf) {
                std::snprintf(hex, sizeof hex, "%02x", b);
                line += hex;
            }
        } else if (p[0] == "vend") {
            line =
                "vend " + p.at(1) + " " + std::to_string(HxLinkKit_VendReq(Num(p, 1), Num(p, 2)));
        } else if (p[0] == "echo") {
            std::printf("echo %s\n", p.size() > 1 ? p[1].c_str() : "");
            std::fflush(stdout);
            continue;
        } else if (p[0] == "waitfile") {
            const std::string path = p.size() > 1 ? p[1] : "";
            for (int i = 0; i < 3000 && access(path.c_str(), F_OK) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            line = "waitfile " + path;
        } else if (p[0] == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(Num(p, 1)));
            line = "sleep " + p.at(1);
        } else {
            std::fprintf(stderr, "unknown command %s\n", argv[a]);
            return 2;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::printf("%s ms=%lld\n", line.c_str(), static_cast<long long>(ms));
        std::fflush(stdout);
    }
    return 0;
}
