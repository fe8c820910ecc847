// The viewer's output on POSIX. Writes wait for room with poll, so that a stop request still ends
// the viewer when nobody reads its output pipe.
#include "tracescope/output.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "tracescope/posix/stop.h"

namespace tracescope {
namespace {

// After a stop request, how long a stream may take nothing before it is given up.
constexpr long kGiveUpMs = 1000;

}  // namespace

bool WaitForRoom(int fd) {
    for (;;) {
        const bool stopping = StopRequested();
        pollfd pfd[2] = {{fd, POLLOUT, 0}, {StopEventFd(), POLLIN, 0}};
        timespec limit{kGiveUpMs / 1000, (kGiveUpMs % 1000) * 1000000};
        const int ready = ppoll(pfd, stopping ? 1 : 2, stopping ? &limit : nullptr, WaitMask());
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0) return false;  // stopping, and nothing was taken
        if ((pfd[0].revents & (POLLERR | POLLNVAL)) != 0) return false;
        if ((pfd[0].revents & (POLLOUT | POLLHUP)) != 0) return true;  // a hang-up fails the write
        // Only the stop request came: wait again, now with the limit.
    }
}

bool WriteText(Stream stream, const std::string& text) {
    const int fd = stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    size_t done = 0;
    while (done < text.size()) {
        if (!WaitForRoom(fd)) return false;
        // At most PIPE_BUF: a pipe that polled writable takes that much without blocking.
        const size_t chunk = std::min<size_t>(text.size() - done, PIPE_BUF);
        const ssize_t n = write(fd, text.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tracescope
