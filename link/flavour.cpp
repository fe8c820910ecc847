#include "link/flavour.h"

#include <mutex>

#include "link/common/driver_mode.h"
#include "link/enumeration.h"
#include "link/link_state.h"

namespace hxlink {

bool TryWithFlavourFallback(FlavourTry attempt, void* context) {
    // Once decided, the flavour stays for the life of the process: one try, no fallback.
    const DriverMode decided = g_driverMode.load();
    if (decided != DriverMode::Undecided) return attempt(context, InterfaceGuid(decided));

    std::lock_guard<std::mutex> lock(FlavourLock());
    const DriverMode mode = g_driverMode.load();  // another thread may have decided meanwhile
    if (mode != DriverMode::Undecided) return attempt(context, InterfaceGuid(mode));
    if (attempt(context, kPrimaryInterfaceGuid)) {
        g_driverMode = DriverMode::SynchronousPipes;
        return true;
    }
    g_activeInterfaceGuid = kAlternateInterfaceGuid;
    if (!attempt(context, kAlternateInterfaceGuid)) {
        g_activeInterfaceGuid = kPrimaryInterfaceGuid;
        return false;
    }
    g_driverMode = DriverMode::OverlappedPipes;
    return true;
}

namespace {

struct CountTry {
    int32_t count = 0;
};

bool TryCount(void* context, const Guid& classGuid) {
    auto* t = static_cast<CountTry*>(context);
    t->count = CountInterfaces(classGuid);
    // Zero counts as failure, which is what lets the alternate class be tried.
    return t->count > 0;
}

// By place in the enumeration, or by device path when one is given.
struct OpenTry {
    int32_t index;
    const char* devicePath;
    char* pathOut;
    OsHandle handle = kInvalidHandle;
};

bool TryOpen(void* context, const Guid& classGuid) {
    auto* t = static_cast<OpenTry*>(context);
    t->handle = t->devicePath ? OpenInterfaceWithPath(classGuid, t->devicePath, t->pathOut)
                              : OpenInterfacePath(classGuid, t->index, t->pathOut);
    return t->handle != kInvalidHandle;
}

}  // namespace

int32_t CountWithFallback() {
    CountTry t;
    TryWithFlavourFallback(TryCount, &t);
    return t.count;
}

OsHandle OpenDeviceAnyMode(int32_t index, char* pathOut) {
    OpenTry t{index, nullptr, pathOut};
    TryWithFlavourFallback(TryOpen, &t);
    return t.handle;
}

OsHandle OpenPathAnyMode(const char* devicePath, char* pathOut) {
    OpenTry t{-1, devicePath, pathOut};
    TryWithFlavourFallback(TryOpen, &t);
    return t.handle;
}

}  // namespace hxlink
