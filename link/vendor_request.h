// The vendor control request: its I/O control codes and input buffers per driver flavour.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/common/driver_mode.h"

namespace hxlink {

// Windows CTL_CODE layout.
constexpr uint32_t CtlCode(uint32_t deviceType, uint32_t function, uint32_t method,
                           uint32_t access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr uint32_t kMethodBuffered = 0;
constexpr uint32_t kMethodOutDirect = 2;
constexpr uint32_t kFileAnyAccess = 0;

// First flavour: 16 bytes, the request code first.
constexpr uint32_t kVendorIoctlSynchronousPipes = CtlCode(0x22, 3, kMethodBuffered, kFileAnyAccess);
// Second flavour: a USB control setup packet.
constexpr uint32_t kVendorIoctlOverlappedPipes =
    CtlCode(0x23, 0x12, kMethodOutDirect, kFileAnyAccess);
static_assert(kVendorIoctlSynchronousPipes == 0x22000C);
static_assert(kVendorIoctlOverlappedPipes == 0x23004A);

constexpr size_t kVendorInputMax = 16;
constexpr uint32_t kVendorOutputSize = 32;

struct VendorRequest {
    uint32_t ioctl;
    uint8_t input[kVendorInputMax];
    uint32_t inputSize;
};

// The request for driverMode, carrying the low 8 bits of request.
VendorRequest BuildVendorRequest(DriverMode driverMode, int32_t request);

}  // namespace hxlink
