// The engine's system layer on POSIX. Engine paths come as "<folder>\<name>"; the last backslash
// is the separator. The mailslot is the viewer's datagram socket (see the viewer's contract).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "res/string_table.h"
#include "system.h"

namespace hx {
namespace {

constexpr char16_t kMailslotPrefix[] = u"\\\\.\\mailslot\\";

std::string NativePath(const std::u16string& path) {
    std::u16string p = path;
    const size_t slash = p.rfind(u'\\');
    if (slash != std::u16string::npos) p[slash] = u'/';
    return Utf16ToUtf8(p);
}

std::string MailslotDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/mailslot";
    return "/tmp/mailslot-" + std::to_string(static_cast<unsigned long>(getuid()));
}

class PosixSystem final : public EngineSystem {
  public:
    std::u16string ModuleFileName() override {
        std::vector<char> buffer(4096);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (n <= 0) return {};
        return Utf8ToUtf16(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }

    std::u16string RemoveFileSpec(const std::u16string& path) override {
        const size_t slash = path.rfind(u'/');
        if (slash == std::u16string::npos) return {};
        if (slash == 0) return u"/";
        return path.substr(0, slash);
    }

    bool FileExists(const std::u16string& path) override {
        struct stat st {};
        return stat(NativePath(path).c_str(), &st) == 0;
    }

    int ReadFileWhole(const std::u16string& path, size_t maxBytes,
                      std::vector<uint8_t>& out) override {
        out.clear();
        const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            return -1;  // a folder does not open as a file
        }
        const int result = ReadAll(fd, st, maxBytes, out);
        close(fd);
        if (result != 0) std::vector<uint8_t>().swap(out);
        return result;
    }

    intptr_t MailslotOpen(const std::u16string& name) override {
        const std::u16string prefix(kMailslotPrefix);
        if (name.compare(0, prefix.size(), prefix) != 0) return -1;
        const std::string slot = Utf16ToUtf8(name.substr(prefix.size()));
        if (slot.empty() || slot.find('/') != std::string::npos) return -1;
        const std::string socketPath = MailslotDir() + "/" + slot;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof addr.sun_path) return -1;
        socketPath.copy(addr.sun_path, socketPath.size());
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    bool MailslotWrite(intptr_t handle, const void* data, uint32_t length,
                       uint32_t* written) override {
        *written = 0;
        // A full or vanished viewer drops the record rather than holding up the engine.
        const ssize_t n = send(static_cast<int>(handle), data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) return false;
        *written = static_cast<uint32_t>(n);
        return true;
    }

    void MailslotClose(intptr_t handle) override { close(static_cast<int>(handle)); }

    std::u16string LoadString(int id) override { return TableString(id); }

    MbResult MessageBox(const std::u16string& text, MbButtons buttons, MbIcon) override {
        std::fprintf(stderr, "%s\n", Utf16ToUtf8(text).c_str());
        return buttons == MbButtons::YesNo ? MbResult::Yes : MbResult::Ok;
    }

  private:
    static int ReadAll(int fd, const struct stat& st, size_t maxBytes, std::vector<uint8_t>& out) {
        if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return -2;
        try {
            out.reserve(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            return -2;
        } catch (const std::length_error&) {
            return -2;
        }
        // Read until end of file: the size may change under us, and some files report none.
        uint8_t chunk[65536];
        while (true) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n == 0) return 0;
            if (n < 0) {
                if (errno == EINTR) continue;
                return -2;
            }
            if (out.size() + static_cast<size_t>(n) > maxBytes) return -2;
            try {
                out.insert(out.end(), chunk, chunk + n);
            } catch (const std::bad_alloc&) {
                return -2;
            }
        }
    }
};

}  // namespace

EngineSystem& PlatformSystem() {
    static PosixSystem system;
    return system;
}

}  // namespace hx
