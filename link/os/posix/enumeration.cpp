// SetupDi* over the class directories: a set is a snapshot of the socket files of one class.
#include <cstring>

#include "link/os/posix/backend.h"
#include "link/os/posix/standin.h"

namespace hxlink::posix {

namespace {

constexpr uint32_t kSpintActive = 1;

// The set behind handle set, for a call about one of its members; nullptr with the last error
// set when the set or the caller's member record is unusable. Under the table's lock.
std::shared_ptr<DevSet> SetForMember(HandleTable& table, OsHandle set,
                                     const DeviceInterfaceData* data) {
    auto devs = table.Find<DevSet>(set);
    const uint32_t error = !devs                                         ? kErrorInvalidHandle
                           : data == nullptr                             ? kErrorInvalidParameter
                           : data->cbSize != sizeof(DeviceInterfaceData) ? kErrorInvalidUserBuffer
                                                                         : kErrorSuccess;
    if (error == kErrorSuccess) return devs;
    SetEmulatedLastError(error);
    return nullptr;
}

}  // namespace

OsHandle PosixBackend::SetupDiGetClassDevs(const Guid& classGuid) {
    auto set = std::make_shared<DevSet>();
    set->guid = classGuid;
    // Another user's fake logger must not receive an image: a root or class directory that
    // others may write to holds no device.
    const std::string root = DeviceRoot();
    const std::string classDir = ClassDirectory(root, classGuid);
    if (UsableDirectory("device root", root) && UsableDirectory("device directory", classDir))
        set->paths = ListInterfaces(classDir);
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.Add(std::move(set));
}

bool PosixBackend::SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& classGuid,
                                               uint32_t memberIndex, DeviceInterfaceData* data) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto devs = SetForMember(table, set, data);
    if (!devs) return false;
    if (!SameGuid(classGuid, devs->guid) || memberIndex >= devs->paths.size())
        return Fail(kErrorNoMoreItems);
    data->interfaceClassGuid = devs->guid;
    data->flags = kSpintActive;
    data->reserved = static_cast<uintptr_t>(memberIndex) + 1;  // which member, for the detail
    return true;
}

bool PosixBackend::SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data,
                                                   void* detail, uint32_t detailSize,
                                                   uint32_t* requiredSize) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto devs = SetForMember(table, set, data);
    if (!devs) return false;
    if (data->reserved == 0 || data->reserved > devs->paths.size())
        return Fail(kErrorInvalidParameter);
    const std::string& path = devs->paths[data->reserved - 1];
    const size_t needed = kDetailPathOffset + path.size() + 1;
    if (needed > UINT32_MAX) return Fail(kErrorInvalidParameter);
    if (requiredSize != nullptr) *requiredSize = static_cast<uint32_t>(needed);
    if (detail == nullptr)
        return Fail(detailSize == 0 ? kErrorInsufficientBuffer : kErrorInvalidUserBuffer);
    uint32_t cbSize = 0;
    std::memcpy(&cbSize, detail, sizeof cbSize);
    if (cbSize != kDetailFixedSize || detailSize < kDetailPathOffset + 1)
        return Fail(kErrorInvalidUserBuffer);
    if (detailSize < needed) return Fail(kErrorInsufficientBuffer);
    std::memcpy(static_cast<char*>(detail) + kDetailPathOffset, path.c_str(), path.size() + 1);
    return true;
}

bool PosixBackend::SetupDiDestroyDeviceInfoList(OsHandle set) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (!table.Find<DevSet>(set)) return Fail(kErrorInvalidHandle);
    table.objects.erase(set);
    return true;
}

}  // namespace hxlink::posix
