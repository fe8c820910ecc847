// A simulated logger behind the USB driver, as the simulators see it: what it answers to each
// transfer and control request, and which of its handles may be opened. The in-process test
// backend (sim/backend) and both simulator programs serve devices through this one interface.
#pragma once

#include <cstdint>
#include <vector>

namespace hxlink::sim {

// Which handle of a logger an operation concerns.
enum class Endpoint { Device, WritePipe, ReadPipe };

// Its name in the simulators' log lines: "device", "write pipe" or "read pipe".
constexpr const char* EndpointName(Endpoint ep) {
    switch (ep) {
        case Endpoint::Device:
            return "device";
        case Endpoint::WritePipe:
            return "write pipe";
        case Endpoint::ReadPipe:
            return "read pipe";
    }
    return "?";
}

// How the device completes one write to its write pipe.
struct WriteOutcome {
    bool fail = false;      // the transfer fails (write returns false / overlapped result false)
    int32_t accepted = -1;  // bytes reported written; -1 means the whole length
    uint32_t delayMs = 0;   // virtual time until it completes; beyond the caller's wait = late
    bool never = false;     // never completes (only a cancel ends it)
};

// One message the device puts on its read pipe, readable from writeTime + delayMs on.
struct Reply {
    std::vector<uint8_t> bytes;  // 1..N bytes; a read of 64 gets at most 64 of them
    uint32_t delayMs = 0;
};

// A simulated device behind the driver. The backend calls it on the thread doing the I/O.
class Device {
  public:
    virtual ~Device() = default;
    // Whether the device is plugged in: enumeration lists it and its handles work only then.
    virtual bool Present() { return true; }
    // Whether an open of this endpoint succeeds.
    virtual bool AllowOpen(Endpoint) { return true; }
    // One transfer written to the write pipe. Messages to answer with go into replies.
    virtual WriteOutcome OnWrite(const uint8_t* data, uint32_t length,
                                 std::vector<Reply>& replies) = 0;
    // DeviceIoControl on the device handle. Return false (with *error set) to fail it.
    virtual bool OnControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                           uint32_t outSize, uint32_t* returned, uint32_t* error) {
        (void)code, (void)in, (void)inSize, (void)out, (void)outSize, (void)error;
        *returned = 0;
        return true;
    }
};

}  // namespace hxlink::sim
