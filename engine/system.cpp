#include "engine/system.h"

#include <atomic>

namespace hx {
namespace {

std::atomic<EngineSystem*> g_installed{nullptr};

}  // namespace

EngineSystem& System() {
    EngineSystem* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : PlatformSystem();
}

void SetSystem(EngineSystem* system) {
    g_installed.store(system, std::memory_order_release);
}

}  // namespace hx
