#include "station/posix/host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "link/common/driver_mode.h"
#include "link/os/posix/standin.h"
#include "platform/posix/terminal.h"
#include "platform/terminal_text.h"

namespace station {

PosixConsole::PosixConsole() : RowConsole(hx::terminal::StdoutIsTerminal()) {}

void PosixConsole::Write(const std::string& text, bool toErrorStream) {
    const int fd = toErrorStream ? STDERR_FILENO : STDOUT_FILENO;
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

// A line feed inside a text starts a new line, on a terminal as in a pipe or a file; other control
// characters and bytes that are not UTF-8 are shown escaped, so no text can drive the terminal.
std::string PosixConsole::Shown(const std::string& text, bool toErrorStream) {
    (void)toErrorStream;
    return hx::terminal::EscapeForTerminal(text);
}

bool PosixConsole::ReadSize(TerminalSize* size) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return false;
    size->columns = ws.ws_col;
    size->lines = ws.ws_row;
    return true;
}

void ReadStandardInput(LineSplitter& lines) {
    char buffer[512];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        lines.Feed(buffer, static_cast<size_t>(n));
    }
}

// The socket files of a class directory, in the order the library numbers them.
std::vector<std::string> PosixPorts::List(int flavour) {
    namespace p = hxlink::posix;
    const std::string root = p::DeviceRoot();
    const hxlink::Guid& guid = hxlink::InterfaceGuid(hxlink::DriverModeFromNumber(flavour));
    const std::string dir = p::ClassDirectory(root, guid);
    // The library's own rule: no device in a directory that others may write to.
    if (!p::UsableDirectory("device root", root) || !p::UsableDirectory("device directory", dir))
        return {};
    return p::ListInterfaces(dir);
}

}  // namespace station
