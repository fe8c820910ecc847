#include "station/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "engine/posix/names.h"

namespace station {

std::FILE* OpenNewFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (f == nullptr) close(fd);
    return f;
}

namespace {

// Files that the kernel makes up: what is written to them is no record kept.
bool KernelFile(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
            return true;
        default:
            return false;
    }
}

FileFault FaultOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return FileFault::NoAccess;
        case ENOENT:
        case ENOTDIR:
            return FileFault::NoFolder;
        case ENOSPC:
        case EDQUOT:
            return FileFault::DiskFull;
        case EFBIG:
            return FileFault::TooLarge;
        case EMFILE:
        case ENFILE:
            return FileFault::TooManyFiles;
        case ENOMEM:
            return FileFault::NoMemory;
        case EIO:
            return FileFault::Io;
        case ENXIO:  // a FIFO nobody reads
        case EISDIR:
        case ENODEV:
            return FileFault::NotAFile;
        default:
            return FileFault::Other;
    }
}

void SetFault(FileError* why, FileFault fault, int error) {
    if (why == nullptr) return;
    why->fault = fault;
    why->error = error;
}

// Appends go one station at a time, so a record that fails can be taken back whole. Held only
// for one append: another station waits briefly, never for good.
bool LockForAppend(int fd) {
    for (int tries = 0;; ++tries) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        // A file system without locks: appends are whole all the same.
        if (errno != EWOULDBLOCK) return true;
        if (tries == 1000) return false;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool WriteAll(int fd, const std::string& text, int* error) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

intptr_t OpenResults(const std::string& path, FileError* why) {
    struct stat st {};
    // A device or a FIFO is not even opened: an open alone may wait or act.
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        SetFault(why, FileFault::NotAFile, 0);
        return -1;
    }
    constexpr int kFlags = O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), O_RDWR | kFlags, 0644);
    // Read only to see whether the file ends in a torn line; a file we may only write will do.
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | kFlags, 0644);
    if (fd < 0) {
        SetFault(why, FaultOf(errno), errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || KernelFile(fd)) {
        close(fd);
        SetFault(why, FileFault::NotAFile, 0);
        return -1;
    }
    rlimit size{};
    if (getrlimit(RLIMIT_FSIZE, &size) == 0 && size.rlim_cur != RLIM_INFINITY &&
        static_cast<uintmax_t>(st.st_size) >= size.rlim_cur) {
        close(fd);
        SetFault(why, FileFault::TooLarge, EFBIG);
        return -1;
    }
    return fd;
}

bool ResultsEndTorn(intptr_t handle) {
    const int fd = static_cast<int>(handle);
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) return false;
    char last = '\n';
    return pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

bool AppendResult(intptr_t handle, const std::string& text, bool* torn, FileError* why) {
    const int fd = static_cast<int>(handle);
    *torn = false;
    if (!LockForAppend(fd)) {
        SetFault(why, FileFault::Busy, EWOULDBLOCK);
        return false;
    }
    struct stat st {};
    int error = 0;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) error = errno;
    if (ok) {
        *torn = ResultsEndTorn(handle);
        ok = WriteAll(fd, *torn ? "\n" + text : text, &error);
        // On the disk before the next logger is counted as recorded.
        if (ok && fdatasync(fd) != 0) {
            error = errno;
            ok = false;
        }
        // What went out of a record that failed is taken back, so no line stays torn.
        if (!ok && ftruncate(fd, st.st_size) == 0) fdatasync(fd);
    }
    flock(fd, LOCK_UN);
    if (!ok) SetFault(why, FaultOf(error), error);
    return ok;
}

void CloseResults(intptr_t handle) {
    if (handle >= 0) close(static_cast<int>(handle));
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool MakeFolder(const std::string& dir) {
    if (dir.empty()) return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolder(dir.substr(0, slash))) return false;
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
    std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::u16string EngineFilePath(const std::string& dir, const std::u16string& name) {
    return hx::NameFromBytes(dir) + u"\\" + name;
}

}  // namespace station
