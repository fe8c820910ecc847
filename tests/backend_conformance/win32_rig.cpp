// Devices registered with SetupAPI and served as named pipes, to the Win32 backend (under wine).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <map>
#include <vector>

#include "sim/win32/device_registry.h"
#include "sim/win32/pipe_server.h"
#include "tests/backend_conformance/rig.h"

namespace hxtest::conform {
namespace {

// Turns each char into one wchar_t without decoding, so names must be plain ASCII.
std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

class Win32Rig final : public Rig {
  public:
    ~Win32Rig() override {
        for (auto& [name, s] : served_) {
            s.registration->Unregister();
            s.server->Stop();
        }
    }
    hxlink::OsBackend& Os() override { return hxlink::PlatformBackend(); }
    void Add(const std::string& name, DriverMode mode, std::shared_ptr<Device> device) override {
        Served s;
        s.mode = mode;
        // Pipe names are global to the wineserver: ours carry the process id.
        s.ref = Widen("hx-conform-" + std::to_string(GetCurrentProcessId()) + "-" + name);
        s.server = std::make_unique<hxsim::win32::PipeServer>(s.ref, mode, std::move(device),
                                                              nullptr, false);
        s.registration = std::make_unique<hxsim::win32::DeviceRegistration>();
        served_[name] = std::move(s);
    }
    bool Start(std::string* error) override {
        hxsim::win32::RemoveStaleRegistrations();
        for (auto& [name, s] : served_) {
            const std::wstring guid = Widen(hxlink::GuidText(hxlink::InterfaceGuid(s.mode)));
            if (!s.server->Start(error) ||
                !s.registration->Register(Widen(name), guid, s.ref, error))
                return false;
        }
        return true;
    }
    std::string DevicePath(const std::string& name) override {
        return served_[name].registration->DevicePath();
    }
    void Pause(uint32_t ms) override { Sleep(ms); }
    int64_t NowMs() override { return static_cast<int64_t>(GetTickCount64()); }
    bool VirtualTime() const override { return false; }
    // Windows hands a freed handle slot out again first; the pipe server's next instance takes it.
    bool ReusesClosedHandles() const override { return true; }

  private:
    struct Served {
        DriverMode mode = DriverMode::SynchronousPipes;
        std::wstring ref;
        std::unique_ptr<hxsim::win32::PipeServer> server;
        std::unique_ptr<hxsim::win32::DeviceRegistration> registration;
    };
    std::map<std::string, Served> served_;
};

}  // namespace

std::unique_ptr<Rig> MakePlatformRig() {
    return std::make_unique<Win32Rig>();
}

}  // namespace hxtest::conform
