// The viewer's files on POSIX.
#include "tracescope/files.h"

#include <errno.h>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/file_kind.h"
#include "tracescope/posix/stop.h"

namespace tracescope {

// Made by OpenInputFile and released by CloseInputFile. size is taken once at open and does not
// follow a file that grows later.
struct InputFile {
    int fd = -1;
    int64_t size = 0;
};

struct OutputFile {
    int fd = -1;
};

namespace {

// Writes all of the bytes or fails. One write may take only a part: if 60 of 100 bytes go out, the
// next call starts at offset 60 with 40 left. On failure the part already written stays in the
// file.
bool WriteFd(int fd, const void* data, size_t size, std::string& error) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, p + done, size - done);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        // Reached when a non-blocking descriptor, such as a FIFO from OpenAppendFile, is full. The
        // same bytes are tried again once WaitForRoom returns true.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (WaitForRoom(fd)) continue;
            error = StopRequested() ? "nothing takes what is written" : std::strerror(errno);
            return false;
        }
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

InputFile* OpenInputFile(const std::string& path, std::string& error) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the kind and size belong to the very file
    // that will be read, even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string("it is ") + hx::files::KindOf(st.st_mode) + ", not a regular file";
        close(fd);
        return nullptr;
    }
    auto* f = new InputFile;
    f->fd = fd;
    f->size = static_cast<int64_t>(st.st_size);
    return f;
}

// Returns the number of bytes read, which may be less than room, 0 at the end of the file, or -1
// with error set. Callers that need a full buffer have to call again.
int64_t ReadInput(InputFile* file, uint8_t* into, size_t room, std::string& error) {
    for (;;) {
        const ssize_t n = read(file->fd, into, room);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = std::strerror(errno);
        return -1;
    }
}

int64_t InputSize(InputFile* file) {
    return file->size;
}

void CloseInputFile(InputFile* file) {
    if (file == nullptr) return;
    close(file->fd);
    delete file;
}

OutputFile* OpenAppendFile(const std::string& path, std::string& error) {
    // O_NONBLOCK: the open of a FIFO nobody reads fails at once instead of waiting, stop
    // signals and all.
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // For a write-only, non-blocking open of a FIFO, ENXIO means that no reader has it open.
        error = errno == ENXIO ? "it is a FIFO that nobody reads" : std::strerror(errno);
        return nullptr;
    }
    auto* f = new OutputFile;
    f->fd = fd;
    return f;
}

bool WriteOutput(OutputFile* file, const void* data, size_t size, std::string& error) {
    return WriteFd(file->fd, data, size, error);
}

bool CloseOutputFile(OutputFile* file, std::string& error) {
    if (file == nullptr) return true;
    // close can be the first to report a failed write, so its result counts. The object is deleted
    // either way and must not be used again, even after false.
    const bool ok = close(file->fd) == 0;
    if (!ok) error = std::strerror(errno);
    delete file;
    return ok;
}

// Writes to path + ".part" and renames it over path at the end, so a reader of path finds the old
// content or the complete new one. Both names are in the same directory, which rename needs to
// replace the file in one step.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = WriteFd(fd, bytes.data(), bytes.size(), error);
    // Flushed before the rename; otherwise a crash could leave the new name on a file whose data
    // never reached the disk.
    if (ok && fsync(fd) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    // The descriptor is closed even after a failure, but an earlier error message is kept over one
    // from close.
    if (close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && rename(part.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(part.c_str());
    return ok;
}

std::string SystemDescription() {
    struct utsname u {};
    if (uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release;
}

// Nettle rather than OpenSSL: its small library keeps the viewer startable under tight memory
// limits (libcrypto alone maps more than an 8 MiB address space leaves).
bool Sha256(const uint8_t* data, size_t size, std::array<uint8_t, 32>& digest) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    // Gives Nettle a valid pointer when data is null. Only one byte stands behind it, so null data
    // must come with size 0.
    const uint8_t empty = 0;
    sha256_update(&ctx, size, data != nullptr ? data : &empty);
    sha256_digest(&ctx, digest.size(), digest.data());
    return true;
}

bool SlashHelp() {
    // On POSIX "/?" can be an ordinary path, so it does not ask for help.
    return false;
}

}  // namespace tracescope
