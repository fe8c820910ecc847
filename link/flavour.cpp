#include "flavour.h"

#include "enumeration.h"
#include "interface_guids.h"
#include "link_state.h"

namespace hxlink {

bool TryWithFlavourFallback(FlavourTry attempt, void* context) {
    if (attempt(context)) {
        if (g_driverMode == 0) g_driverMode = 1;
        return true;
    }
    // Once decided, the flavour stays for the life of the process.
    if (g_driverMode != 0) return false;
    g_activeInterfaceGuid = kAlternateInterfaceGuid;
    if (!attempt(context)) {
        g_activeInterfaceGuid = kPrimaryInterfaceGuid;
        return false;
    }
    g_driverMode = 2;
    return true;
}

namespace {

struct CountTry {
    int32_t count = 0;
};

bool TryCount(void* context) {
    auto* t = static_cast<CountTry*>(context);
    t->count = CountInterfaces();
    return t->count > 0;
}

struct OpenTry {
    int32_t index;
    char* pathOut;
    OsHandle handle = kInvalidHandle;
};

bool TryOpen(void* context) {
    auto* t = static_cast<OpenTry*>(context);
    t->handle = OpenInterfacePath(t->index, t->pathOut);
    return t->handle != kInvalidHandle;
}

}  // namespace

int32_t CountWithFallback() {
    CountTry t;
    TryWithFlavourFallback(TryCount, &t);
    return t.count;
}

OsHandle OpenDeviceAnyMode(int32_t index, char* pathOut) {
    OpenTry t{index, pathOut};
    TryWithFlavourFallback(TryOpen, &t);
    return t.handle;
}

}  // namespace hxlink
