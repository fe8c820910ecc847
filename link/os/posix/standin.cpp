/*
 * Locates device sockets in the file system and judges whether a directory may be used for them.
 * DeviceRoot and ClassDirectory build the path, and ListInterfaces filters its entries by name, by
 * file type and last by a trial connection. Separately, UsableDirectory turns the verdict of
 * CheckDirectory into yes or no and leaves the message to WarnUntrusted. The only state kept
 * between calls is the set of directories already warned about.
 */
#include "link/os/posix/standin.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace hxlink::posix {

std::string DeviceRoot() {
    const char* env = std::getenv("HXLINKKIT_DEVICE_ROOT");
    std::string root = (env != nullptr && env[0] != '\0') ? env : "/run/hxlinkkit";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string ClassDirectory(const std::string& root, const Guid& guid) {
    // A root of "/" is dropped before joining, since the path would otherwise begin with two
    // slashes.
    return (root == "/" ? std::string() : root) + "/" + GuidText(guid);
}

bool IsInterfaceName(const std::string& name) {
    // The test for a leading dot also removes the "." and ".." entries that readdir returns.
    return !name.empty() && name[0] != '.' && name.find('\\') == std::string::npos;
}

bool AcceptsConnections(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto* a = reinterpret_cast<const sockaddr*>(&addr);
    int rc = connect(fd, a, sizeof addr);
    while (rc != 0 && errno == EINTR) rc = connect(fd, a, sizeof addr);
    // A full backlog means a server is there, busy accepting.
    const bool live = rc == 0 || errno == EAGAIN || errno == EISCONN;
    // The verdict is taken before this call, because close may change errno.
    close(fd);
    return live;
}

std::vector<std::string> ListInterfaces(const std::string& classDir) {
    std::vector<std::string> names;
    DIR* dir = opendir(classDir.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!IsInterfaceName(name)) continue;
        const std::string path = classDir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // Comes last because it opens a real connection, which the server sees; entries that fail
        // the cheaper tests never get this far.
        if (!AcceptsConnections(path)) continue;
        names.push_back(std::move(name));
    }
    closedir(dir);
    // std::string compares as unsigned bytes, which is the order the stand-in promises.
    std::sort(names.begin(), names.end());
    for (std::string& name : names) name = classDir + "/" + name;
    return names;
}

DirTrust CheckDirectory(const std::string& dir, std::string* why) {
    struct stat st;
    // What cannot be read holds no device either.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DirTrust::Missing;
    char text[96];
    if (st.st_uid != getuid() && st.st_uid != 0) {
        std::snprintf(text, sizeof text, "it belongs to another user (uid %u)",
                      static_cast<unsigned>(st.st_uid));
        *why = text;
        return DirTrust::Untrusted;
    }
    // One write bit for group or others is enough to refuse: 0755 passes, 0775 does not. The
    // sticky bit makes no difference, so 1777 is refused as well.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::snprintf(text, sizeof text, "others may write to it (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
        *why = text;
        return DirTrust::Untrusted;
    }
    return DirTrust::Trusted;
}

// The key is the directory alone, so a later call for the same directory prints nothing even if
// what or why differs. The lock guards the set across threads and is released before printing.
void WarnUntrusted(const char* what, const std::string& dir, const std::string& why) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.insert(dir).second) return;
    }
    std::fprintf(stderr,
                 "HxLinkKit: refusing the %s %s: %s. No logger is used from it; it must belong "
                 "to you or to root and be writable by its owner only.\n",
                 what, dir.c_str(), why.c_str());
}

bool UsableDirectory(const char* what, const std::string& dir) {
    std::string why;
    switch (CheckDirectory(dir, &why)) {
        case DirTrust::Trusted:
            return true;
        case DirTrust::Untrusted:
            WarnUntrusted(what, dir, why);
            return false;
        // A missing directory gives no warning, as it simply means that no device is there.
        case DirTrust::Missing:
            break;
    }
    return false;
}

}  // namespace hxlink::posix
