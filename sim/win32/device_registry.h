// Makes a simulated logger visible to SetupAPI: its device instance and interface keys in the
// registry, and an object-manager link that turns its device path into a named-pipe path.
#pragma once

#include <string>

namespace hxsim::win32 {

// The device id under ROOT of every logger this simulator registers.
constexpr const wchar_t* kSimDeviceId = L"KPLOGGERSIM";

class DeviceRegistration {
  public:
    DeviceRegistration() = default;
    ~DeviceRegistration();  // Unregister()
    DeviceRegistration(const DeviceRegistration&) = delete;
    DeviceRegistration& operator=(const DeviceRegistration&) = delete;

    // Registers instance ROOT\KPLOGGERSIM\<instance> exposing interface class classGuid (text
    // with braces) with reference string ref, and links the device path to \Device\NamedPipe,
    // so the device path opens the named pipe <ref>. False with *error, nothing left behind.
    bool Register(const std::wstring& instance, const std::wstring& classGuid,
                  const std::wstring& ref, std::string* error);
    // Removes the keys and the link. Safe to call twice.
    void Unregister();

    // The device path SetupAPI reports for the interface ("" before Register).
    const std::string& DevicePath() const { return devicePath_; }

  private:
    std::wstring instance_;
    std::wstring classGuid_;
    std::string devicePath_;
    void* link_ = nullptr;  // symbolic-link object, alive while registered
};

// Removes registrations left by simulators that are no longer running.
void RemoveStaleRegistrations();

}  // namespace hxsim::win32
