// The engine's system layer on POSIX. Engine paths come as "<folder>\<name>"; the last backslash
// is the separator, and a path's bytes are kept as they are (names.h). The mailslot client lives
// in mailslot.cpp.
#include "engine/system.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/posix/mailslot.h"
#include "engine/posix/names.h"
#include "res/resource.h"
#include "res/string_table.h"

namespace hx {
namespace {

std::string NativePath(const std::u16string& path) {
    std::u16string p = path;
    const size_t slash = p.rfind(u'\\');
    if (slash != std::u16string::npos) p[slash] = u'/';
    return NameToBytes(p);
}

// open() of a path however long. One the kernel takes at once (below PATH_MAX) is opened as it
// is; a longer one, a kit folder deep in a tree, is walked folder by folder from its start.
int OpenWhole(const std::string& path, int flags) {
    if (path.size() < PATH_MAX) return open(path.c_str(), flags);
    const bool absolute = path[0] == '/';
    int dir = open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    for (;;) {
        if (dir < 0) return -1;
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? slash : slash - at);
        if (slash == std::string::npos) {
            const int fd = part.empty() ? -1 : openat(dir, part.c_str(), flags);
            const int error = part.empty() ? ENOENT : errno;
            close(dir);
            errno = error;
            return fd;
        }
        at = slash + 1;
        if (part.empty()) continue;
        const int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        close(dir);
        errno = error;
        dir = next;
    }
}

class PosixSystem final : public EngineSystem {
  public:
    std::u16string ModuleFileName() override {
        // readlink says nothing of a cut: a result that fills the buffer is tried again larger.
        for (size_t size = 4096; size <= (size_t{1} << 20); size *= 4) {
            std::vector<char> buffer(size);
            const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n <= 0) return {};
            if (static_cast<size_t>(n) < buffer.size()) {
                return NameFromBytes(std::string_view(buffer.data(), static_cast<size_t>(n)));
            }
        }
        return {};
    }

    std::u16string RemoveFileSpec(const std::u16string& path) override {
        const size_t slash = path.rfind(u'/');
        if (slash == std::u16string::npos) return {};
        if (slash == 0) return u"/";
        return path.substr(0, slash);
    }

    bool FileExists(const std::u16string& path) override {
        const int fd = OpenWhole(NativePath(path), O_PATH | O_CLOEXEC);
        if (fd < 0) return false;
        close(fd);
        return true;
    }

    int ReadFileWhole(const std::u16string& path, size_t maxBytes,
                      std::vector<uint8_t>& out) override {
        out.clear();
        // O_NONBLOCK: a FIFO put there opens at once (and is then refused) instead of waiting
        // for a writer for ever.
        const int fd = OpenWhole(NativePath(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return -1;  // a folder, FIFO, socket or device is not one of the program's files
        }
        const int result = ReadAll(fd, st, maxBytes, out);
        close(fd);
        if (result != 0) std::vector<uint8_t>().swap(out);
        return result;
    }

    intptr_t MailslotOpen(const std::u16string& name) override { return mailslot::Open(name); }

    bool MailslotWrite(intptr_t handle, const void* data, uint32_t length,
                       uint32_t* written) override {
        return mailslot::Write(handle, data, length, written);
    }

    void MailslotClose(intptr_t handle) override { mailslot::Close(handle); }

    bool MailslotDrain(uint32_t limitMs) override {
        return mailslot::Drain(std::chrono::milliseconds(limitMs));
    }

    std::u16string LoadString(int id) override { return TableString(id); }

  private:
    // Reads exactly the size fstat reported: a file that grows meanwhile is not followed, and
    // one that comes up short cannot be read.
    static int ReadAll(int fd, const struct stat& st, size_t maxBytes, std::vector<uint8_t>& out) {
        if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return -2;
        const auto size = static_cast<size_t>(st.st_size);
        try {
            out.resize(size);
        } catch (const std::bad_alloc&) {
            return -2;
        } catch (const std::length_error&) {
            return -2;
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = read(fd, out.data() + done, size - done);
            if (n == 0) return -2;
            if (n < 0) {
                if (errno == EINTR) continue;
                return -2;
            }
            done += static_cast<size_t>(n);
        }
        return 0;
    }
};

}  // namespace

int PlatformMissingResource() {
    // Beyond what it holds, an update opens a few descriptors at once: the logger's three
    // connections, the image, the trace's socket. Asked for with room to spare.
    constexpr int kNeeded = 8;
    int fds[kNeeded];
    int opened = 0;
    int error = 0;
    for (; opened < kNeeded; ++opened) {
        fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fds[opened] < 0) {
            error = errno;
            break;
        }
    }
    for (int i = 0; i < opened; ++i) close(fds[i]);
    if (error == EMFILE || error == ENFILE) return IDS_TOO_MANY_FILES;
    // And two threads at once: the worker and the trace's sender. Their stacks, once given
    // back, are kept by the C library for the next threads of the same size, so the update's
    // own threads find them again.
    constexpr int kThreads = 2;
    pthread_t threads[kThreads];
    int started = 0;
    for (; started < kThreads; ++started) {
        if (pthread_create(
                &threads[started], nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0) {
            break;
        }
    }
    for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
    return started < kThreads ? IDS_NO_THREAD : 0;
}

EngineSystem& PlatformSystem() {
    static PosixSystem system;
    return system;
}

// The writing hold asks nothing of the system: the POSIX build stands in for the Windows
// program, and its pauses sleep on the monotonic clock without a coarse tick.
void PlatformHoldForWriting(bool on) {
    (void)on;
}

}  // namespace hx
