// The mailslot client on POSIX. "\\.\mailslot\NAME" is the datagram socket
// $XDG_RUNTIME_DIR/mailslot/NAME, or /tmp/mailslot-<uid>/NAME, that the viewer binds.
#include "mailslot_posix.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "res/string_table.h"

namespace hx::mailslot {
namespace {

constexpr char16_t kMailslotPrefix[] = u"\\\\.\\mailslot\\";

// The fallback carries the user id, so each user gets a separate directory under /tmp.
std::string MailslotDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return std::string(runtime) + "/mailslot";
    return "/tmp/mailslot-" + std::to_string(static_cast<unsigned long>(getuid()));
}

}  // namespace

intptr_t Open(const std::u16string& name) {
    const std::u16string prefix(kMailslotPrefix);
    if (name.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string slot = Utf16ToUtf8(name.substr(prefix.size()));
    // A slash would let the name lead to another directory than the mailslot one.
    if (slot.empty() || slot.find('/') != std::string::npos) return -1;
    const std::string socketPath = MailslotDir() + "/" + slot;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte must stay free for the terminating zero. copy adds none; it comes from the zeroed
    // addr.
    if (socketPath.size() >= sizeof addr.sun_path) return -1;
    socketPath.copy(addr.sun_path, socketPath.size());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Connecting a datagram socket sets the peer for later sends, so Write needs no address. It
    // fails when no socket is bound at the path, and the descriptor must be closed here because
    // the caller only sees -1.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Write(intptr_t handle, const void* data, uint32_t length, uint32_t* written) {
    *written = 0;
    // A full or vanished viewer drops the record rather than holding up the engine.
    const ssize_t n = send(static_cast<int>(handle), data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    // *written is already 0 here, so a dropped record never shows a stale count.
    if (n < 0) return false;
    *written = static_cast<uint32_t>(n);
    return true;
}

void Close(intptr_t handle) {
    close(static_cast<int>(handle));
}

}  // namespace hx::mailslot
