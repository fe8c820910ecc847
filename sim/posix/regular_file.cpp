#include "sim/posix/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/file_kind.h"
#include "sim/model/replay_run.h"

namespace hxsim::posix {

namespace {

// Returns false so that a caller can set the error and leave in one statement.
bool Fail(std::string* error, std::string words) {
    *error = std::move(words);
    return false;
}

}  // namespace

bool ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                     std::string* error) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Fail(error, std::strerror(errno));
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        Fail(error, std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        Fail(error, std::string("it is ") + hx::files::KindOf(st.st_mode) + ", not a regular file");
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        Fail(error, FileTooLarge(static_cast<uint64_t>(st.st_size), limit));
    } else {
        const ReadSome readSome = [fd](uint8_t* into, size_t room, std::string* why) -> int64_t {
            for (;;) {
                const ssize_t n = read(fd, into, room);
                if (n >= 0) return n;
                if (errno == EINTR) continue;
                *why = std::strerror(errno);
                return -1;
            }
        };
        ok = ReadAtMost(readSome, static_cast<size_t>(st.st_size), limit, bytes, error);
    }
    close(fd);
    return ok;
}

std::string NotRegularFile(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return hx::files::KindOf(st.st_mode);
}

}  // namespace hxsim::posix
