#include "tests/link/posix/standin_fixture.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace hxtest {

TempRoot::TempRoot() {
    char templ[] = "/tmp/hxlp-XXXXXX";
    if (mkdtemp(templ) != nullptr) dir_ = templ;
    setenv("HXLINKKIT_DEVICE_ROOT", dir_.c_str(), 1);
}

TempRoot::~TempRoot() {
    unsetenv("HXLINKKIT_DEVICE_ROOT");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string TempRoot::ClassDir(int flavour) const {
    const std::string path = dir_ + "/" + (flavour == 2 ? kAlternateClass : kPrimaryClass);
    mkdir(path.c_str(), 0755);
    return path;
}

int OpenFdCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

bool MakePlainFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fputs("not a socket\n", f);
    return std::fclose(f) == 0;
}

namespace {

int BoundSocket(const std::string& path, int type) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int MakeDeafSocket(const std::string& path) {
    return BoundSocket(path, SOCK_SEQPACKET);
}

bool MakeStaleSocket(const std::string& path) {
    const int fd = BoundSocket(path, SOCK_SEQPACKET);
    if (fd < 0) return false;
    if (listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

int MakeStreamListener(const std::string& path) {
    const int fd = BoundSocket(path, SOCK_STREAM);
    if (fd >= 0 && listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace hxtest
