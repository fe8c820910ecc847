// The writing hold on POSIX asks nothing of the system: the POSIX build stands in for the
// Windows program, and its pauses sleep on the monotonic clock without a coarse tick.
#include "engine/system.h"

namespace hx {

void PlatformHoldForWriting(bool on) {
    (void)on;
}

}  // namespace hx
