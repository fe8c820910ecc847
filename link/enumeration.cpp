#include "link/enumeration.h"

#include <cstring>
#include <new>

#include "link/common/driver_mode.h"

namespace hxlink {

DevInfoList::DevInfoList(const Guid& classGuid, uint32_t& error) : classGuid_(classGuid) {
    OsBackend& os = Backend();
    set_ = os.SetupDiGetClassDevs(classGuid_);
    error = set_ == kInvalidHandle ? os.GetLastError() : kErrorSuccess;
    if (set_ == kInvalidHandle && error == kErrorSuccess) error = kErrorGenFailure;
}

DevInfoList::~DevInfoList() {
    if (set_ != kInvalidHandle) Backend().SetupDiDestroyDeviceInfoList(set_);
    set_ = kInvalidHandle;
}

DevInterface::DevInterface(DevInfoList& list, uint32_t member, uint32_t& error) : list_(&list) {
    error = kErrorInvalidParameter;
    data_.cbSize = sizeof(DeviceInterfaceData);
    // A failure anywhere, thrown ones included, means no logger at this member.
    try {
        OsBackend& os = Backend();
        if (!os.SetupDiEnumDeviceInterfaces(list_->Set(), list_->ClassGuid(), member, &data_)) {
            error = os.GetLastError();
            if (error == kErrorSuccess) error = kErrorNoMoreItems;
            return;
        }
        uint32_t required = 0;
        os.SetupDiGetDeviceInterfaceDetail(list_->Set(), &data_, nullptr, 0, &required);
        error = os.GetLastError();
        if (error != kErrorInsufficientBuffer) {
            if (error == kErrorSuccess) error = kErrorGenFailure;
            return;
        }
        // Never smaller than the fixed part plus a terminator, whatever the size query said.
        if (required < kDetailPathOffset + 1) required = kDetailPathOffset + 1;
        detail_ = new (std::nothrow) uint8_t[required];
        if (!detail_) {
            error = kErrorNotEnoughMemory;
            return;
        }
        std::memset(detail_, 0, required);
        // cbSize is the fixed part of the structure as this architecture packs it.
        const uint32_t cbSize = kDetailFixedSize;
        std::memcpy(detail_, &cbSize, sizeof cbSize);
        if (!os.SetupDiGetDeviceInterfaceDetail(list_->Set(), &data_, detail_, required, nullptr)) {
            error = os.GetLastError();
            if (error == kErrorSuccess) error = kErrorGenFailure;
            FreeDetail();
            return;
        }
        detail_[required - 1] = 0;  // the path ends inside the buffer, whatever the backend wrote
        error = kErrorSuccess;
    } catch (...) {
        if (error == kErrorSuccess) error = kErrorGenFailure;
    }
}

DevInterface::~DevInterface() {
    FreeDetail();
}

void DevInterface::FreeDetail() {
    delete[] detail_;
    detail_ = nullptr;
}

const char* DevInterface::DevicePath() const {
    return detail_ ? reinterpret_cast<const char*>(detail_ + kDetailPathOffset) : nullptr;
}

int32_t CountInterfaces(const Guid& classGuid) {
    uint32_t error = 0;
    DevInfoList list(classGuid, error);
    if (error != kErrorSuccess) return 0;
    int32_t count = 0;
    while (count < INT32_MAX) {
        uint32_t stepError = 0;
        DevInterface member(list, static_cast<uint32_t>(count), stepError);
        if (stepError != kErrorSuccess) break;
        ++count;
    }
    return count;
}

namespace {

// Opens the member's device path and copies it to pathOut (kPathBufferSize chars).
OsHandle OpenMember(const DevInterface& member, char* pathOut) {
    const char* path = member.DevicePath();
    // The pipe names are this path plus a suffix in buffers of the same size: a path that leaves
    // no room for the suffix cannot be opened whole, so it is not opened at all.
    const size_t length = std::strlen(path);
    if (length + kMaxPipeSuffixLength + 1 > kPathBufferSize) return kInvalidHandle;
    const OsHandle h =
        Backend().CreateFileA(path, kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite,
                              kOpenExisting, kFileAttributeNormal);
    std::memcpy(pathOut, path, length + 1);
    return h;
}

}  // namespace

OsHandle OpenInterfacePath(const Guid& classGuid, int32_t index, char* pathOut) {
    if (index < 0) return kInvalidHandle;
    uint32_t error = 0;
    DevInfoList list(classGuid, error);
    if (error != kErrorSuccess) return kInvalidHandle;
    DevInterface member(list, static_cast<uint32_t>(index), error);
    if (error != kErrorSuccess) return kInvalidHandle;
    return OpenMember(member, pathOut);
}

OsHandle OpenInterfaceWithPath(const Guid& classGuid, const char* devicePath, char* pathOut) {
    uint32_t error = 0;
    DevInfoList list(classGuid, error);
    if (error != kErrorSuccess) return kInvalidHandle;
    for (uint32_t m = 0; m < static_cast<uint32_t>(INT32_MAX); ++m) {
        DevInterface member(list, m, error);
        if (error != kErrorSuccess) return kInvalidHandle;
        if (std::strcmp(member.DevicePath(), devicePath) == 0) return OpenMember(member, pathOut);
    }
    return kInvalidHandle;
}

}  // namespace hxlink
