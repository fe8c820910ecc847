#include <atomic>

#include "link/os/backend.h"

namespace hxlink {

namespace {
std::atomic<OsBackend*> g_backend{nullptr};
}  // namespace

OsBackend& Backend() {
    OsBackend* b = g_backend.load(std::memory_order_acquire);
    return b ? *b : PlatformBackend();
}

void SetBackend(OsBackend* backend) {
    g_backend.store(backend, std::memory_order_release);
}

}  // namespace hxlink
