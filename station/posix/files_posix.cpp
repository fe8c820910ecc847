/*
 * Opens, creates and removes the station's files and folders on POSIX, and builds their paths. A
 * failure to open, make or remove comes back as null or false.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/posix/names.h"
#include "station/files.h"

namespace station {

std::FILE* OpenNewFile(const std::string& path) {
    // O_EXCL makes the open fail when the name exists, even as a symbolic link, so no existing
    // file is overwritten.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    // fdopen takes over fd only when it succeeds; otherwise it must be closed here.
    if (f == nullptr) close(fd);
    return f;
}

std::FILE* OpenAppend(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Records go into a file: a FIFO or a device would swallow them or block.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "ab");
    if (f == nullptr) close(fd);
    return f;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool MakeFolder(const std::string& dir) {
    if (dir.empty()) return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = dir.find_last_of('/');
    // Parents come first: "a/b/c" recurses down to "a", then "a", "a/b" and "a/b/c" are made in
    // turn.
    if (slash != std::string::npos && slash > 0 && !MakeFolder(dir.substr(0, slash))) return false;
    // For "a/b/" the recursion has already made "a/b", so EEXIST counts as success.
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string JoinFile(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating zero, so the length comes from n.
    std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::u16string EngineFilePath(const std::string& dir, const std::u16string& name) {
    return hx::NameFromBytes(dir) + u"\\" + name;
}

}  // namespace station
