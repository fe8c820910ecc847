#include "link/library_state.h"

namespace hxlink {

std::atomic<DriverMode> g_driverMode{DriverMode::Undecided};

namespace {

std::atomic<OsBackend*> g_backend{nullptr};

// Constant-initialised, so they exist before the load-time clear below runs.
std::mutex g_flavourLock;
Guid g_activeInterfaceGuid = kPrimaryInterfaceGuid;  // guarded by g_flavourLock
std::mutex g_slotLocks[kSlotCount];
DeviceSlot g_deviceSlotTable[kSlotCount];
bool g_unwrittenSinceOpen[kSlotCount];

// What an index outside the table reads as; nobody writes to it.
const DeviceSlot kNeverOpenSlot = {kInvalidHandle, kInvalidHandle, kInvalidHandle};

// Loading the library clears the table (Windows' DllMain calls OnProcessAttach as well).
struct AttachAtLoad {
    AttachAtLoad() { OnProcessAttach(); }
} g_attachAtLoad;

}  // namespace

OsBackend& Backend() {
    OsBackend* b = g_backend.load(std::memory_order_acquire);
    return b ? *b : PlatformBackend();
}

void SetBackend(OsBackend* backend) {
    g_backend.store(backend, std::memory_order_release);
}

bool TryWithFlavourFallback(FlavourTry attempt, void* context) {
    // Once decided, the mode stays for the life of the process: one try, no fallback.
    const DriverMode decided = g_driverMode.load();
    if (decided != DriverMode::Undecided) return attempt(context, InterfaceGuid(decided));

    std::lock_guard<std::mutex> lock(g_flavourLock);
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

// An index such as -1 or 100 leaves mutex_ null, so both constructor and destructor skip the lock.
SlotGuard::SlotGuard(int32_t index)
    : mutex_(index >= 0 && index < kSlotCount ? &g_slotLocks[index] : nullptr) {
    if (mutex_) mutex_->lock();
}

SlotGuard::~SlotGuard() {
    if (mutex_) mutex_->unlock();
}

void OnProcessAttach() {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        SlotGuard guard(i);
        g_deviceSlotTable[i] = DeviceSlot{0, 0, 0};
        g_unwrittenSinceOpen[i] = false;
    }
}

void ResetLibrary() {
    // The table is cleared before the flavour lock is taken, so no slot lock is waited for while
    // that one is held.
    OnProcessAttach();
    std::lock_guard<std::mutex> lock(g_flavourLock);
    g_driverMode = DriverMode::Undecided;
    g_activeInterfaceGuid = kPrimaryInterfaceGuid;
}

int32_t CurrentDriverMode() {
    return static_cast<int32_t>(g_driverMode.load());
}

Guid CurrentActiveInterfaceGuid() {
    std::lock_guard<std::mutex> lock(g_flavourLock);
    return g_activeInterfaceGuid;
}

DeviceSlot* SlotAt(int32_t index) {
    if (index < 0 || index >= kSlotCount) return nullptr;
    return &g_deviceSlotTable[index];
}

const DeviceSlot& SlotForIo(int32_t index) {
    const DeviceSlot* slot = SlotAt(index);
    return slot ? *slot : kNeverOpenSlot;
}

bool* UnwrittenSinceOpen(int32_t index) {
    if (index < 0 || index >= kSlotCount) return nullptr;
    return &g_unwrittenSinceOpen[index];
}

DeviceSlot SlotSnapshot(int32_t index) {
    SlotGuard guard(index);
    // The returned copy is made before guard unlocks, so its three handles belong together.
    return SlotForIo(index);
}

}  // namespace hxlink
