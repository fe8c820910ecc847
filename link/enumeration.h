// Device-interface enumeration: one information set per interface class, one member at a time.
// Nothing is cached; every count or open builds and destroys its own set.
#pragma once

#include <cstdint>

#include "link/os/backend.h"

namespace hxlink {

// Owns one device-information set for one interface class.
class DevInfoList {
  public:
    // error: 0 when the set was built, otherwise the system error.
    DevInfoList(const Guid& classGuid, uint32_t& error);
    ~DevInfoList();
    DevInfoList(const DevInfoList&) = delete;
    DevInfoList& operator=(const DevInfoList&) = delete;

    OsHandle Set() const { return set_; }
    const Guid& ClassGuid() const { return classGuid_; }

  private:
    OsHandle set_ = kInvalidHandle;
    Guid classGuid_;
};

// One member of a DevInfoList and its interface detail (which holds the device path).
class DevInterface {
  public:
    // error: 0 when the member and its device path were read, otherwise why not.
    DevInterface(DevInfoList& list, uint32_t member, uint32_t& error);
    ~DevInterface();
    DevInterface(const DevInterface&) = delete;
    DevInterface& operator=(const DevInterface&) = delete;

    // The device path, or nullptr when there is no detail.
    const char* DevicePath() const;

  private:
    void FreeDetail();

    DevInfoList* list_;
    DeviceInterfaceData data_{};
    uint8_t* detail_ = nullptr;
};

// Capacity of the device-path and pipe-name buffers, terminator included.
constexpr uint32_t kPathBufferSize = 1024;

// Members of interface class classGuid whose path can be read, counting up to the first that
// fails.
int32_t CountInterfaces(const Guid& classGuid);

// Opens member index of interface class classGuid and copies its device path to pathOut
// (kPathBufferSize chars). kInvalidHandle when there is no such member or it does not open.
OsHandle OpenInterfacePath(const Guid& classGuid, int32_t index, char* pathOut);

// The same for the member whose device path is devicePath, wherever it stands in the enumeration
// now. kInvalidHandle when no member has that path or it does not open.
OsHandle OpenInterfaceWithPath(const Guid& classGuid, const char* devicePath, char* pathOut);

}  // namespace hxlink
