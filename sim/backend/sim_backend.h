// In-process simulated backend for tests: devices of either flavour that tests attach and detach,
// served on a VirtualClock, with faults chosen per device. Nothing here touches the OS; it is test
// support beside the simulators, not a platform backend.
//
// How it behaves:
// - A write calls Device::OnWrite when it starts; the replies it returns are queued on the
//   device's read pipe, each readable from (start of that write + its delayMs). A write cancelled
//   later has still reached the device.
// - Replies not yet read stay queued across closing and opening the pipes, as a device keeps
//   what it sent until the host reads it.
// - Synchronous handles (opened without FILE_FLAG_OVERLAPPED): a read moves the clock to the first
//   reply's ready time, or fails with ERROR_SEM_TIMEOUT after the sync limit when none is due by
//   then; a write moves the clock by its delayMs, or fails the same way when it is `never` or
//   slower than the limit.
// - Overlapped handles: a read with a reply ready, and a write with delayMs 0, complete at once;
//   anything else is pending (ERROR_IO_PENDING). WaitForMultipleObjects moves the clock to the
//   completion or to its limit; CancelIo ends what the calling thread started and is pending
//   with ERROR_OPERATION_ABORTED; GetOverlappedResult(wait) moves the clock to the completion (a
//   transfer nothing would ever end gives up after the sync limit with ERROR_SEM_TIMEOUT instead
//   of hanging), and gives the outcome of one that completed at once from its record.
// - Handles of a device that is detached or not Present() fail with ERROR_DEVICE_NOT_CONNECTED,
//   pending transfers on it included.
// - One lock guards everything, so it may be used from several threads in turn. Device callbacks
//   run under that lock: a Device must not call back into the backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/common/driver_mode.h"
#include "link/os/backend.h"
#include "sim/device/sim_device.h"

namespace hxlink::sim {

// A recorded CreateFileA call.
struct OpenCall {
    std::string path;
    uint32_t desiredAccess;
    uint32_t shareMode;
    uint32_t creationDisposition;
    uint32_t flagsAndAttributes;
};

// A recorded platform call, for tests that check what reached the devices.
struct ControlCall {
    std::string devicePath;
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t outSize;
};

class SimBackend final : public OsBackend {
  public:
    explicit SimBackend(hx::VirtualClock& clock);
    ~SimBackend() override;

    // Attaches a device under its flavour's interface class. Members of a class are ordered by
    // name, byte-wise ascending. Its device path is "\\?\sim#<name>#{GUID}".
    void Attach(const std::string& name, DriverMode mode, std::shared_ptr<Device> device);
    // Unplugs it: enumeration no longer lists it, and I/O on its open handles fails.
    void Detach(const std::string& name);
    void DetachAll();

    // Device path a member would have (for pipe-name checks).
    static std::string DevicePathFor(const std::string& name, DriverMode mode);

    // Faults of the platform itself, not of a device.
    void FailCreateEvent(bool fail);          // CreateEventA fails
    void FailDetailAtMember(int32_t member);  // detail of that member cannot be read (-1: none)
    void FailClassDevs(bool fail);            // SetupDiGetClassDevs fails
    void FailWait(bool fail);                 // WaitForMultipleObjects gives WAIT_FAILED
    // CancelIo comes too late: a transfer that would still complete does so, with its own outcome.
    void CompleteDespiteCancel(bool late);

    // What the tests look at.
    int OpenHandleCount() const;                   // device, pipe and event handles still open
    std::vector<std::string> OpenedPaths() const;  // every path CreateFileA was asked for, in order
    std::vector<OpenCall> OpenCalls() const;       // those calls with all their arguments
    int OpenSetCount() const;                      // device-information sets not destroyed
    int PendingCount() const;                      // overlapped transfers not yet collected
    std::vector<Guid> ClassQueries() const;  // class of every SetupDiGetClassDevs call, in order
    std::vector<ControlCall> ControlCalls() const;  // every DeviceIoControl that reached a device
    int CancelCount() const;                        // CancelIo calls that cancelled something

    // OsBackend
    OsHandle SetupDiGetClassDevs(const Guid& classGuid) override;
    bool SetupDiEnumDeviceInterfaces(OsHandle set, const Guid& classGuid, uint32_t memberIndex,
                                     DeviceInterfaceData* data) override;
    bool SetupDiGetDeviceInterfaceDetail(OsHandle set, DeviceInterfaceData* data, void* detail,
                                         uint32_t detailSize, uint32_t* requiredSize) override;
    bool SetupDiDestroyDeviceInfoList(OsHandle set) override;
    OsHandle CreateFileA(const char* path, uint32_t desiredAccess, uint32_t shareMode,
                         uint32_t creationDisposition, uint32_t flagsAndAttributes) override;
    bool CloseHandle(OsHandle h) override;
    bool ReadFile(OsHandle h, void* buffer, uint32_t length, uint32_t* done,
                  Overlapped* overlapped) override;
    bool WriteFile(OsHandle h, const void* buffer, uint32_t length, uint32_t* done,
                   Overlapped* overlapped) override;
    bool PeekNamedPipe(OsHandle h, void* buffer, uint32_t size, uint32_t* bytesRead,
                       uint32_t* totalBytesAvail, uint32_t* bytesLeftThisMessage) override;
    OsHandle CreateEventA() override;
    uint32_t WaitForMultipleObjects(uint32_t count, const OsHandle* handles, bool waitAll,
                                    uint32_t ms) override;
    bool CancelIo(OsHandle h) override;
    bool GetOverlappedResult(OsHandle h, Overlapped* overlapped, uint32_t* done,
                             bool wait) override;
    bool DeviceIoControl(OsHandle h, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* returned) override;
    uint32_t GetLastError() override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hxlink::sim
