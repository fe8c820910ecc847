#include "link/vendor_request.h"

#include "link/HxLinkKit.h"
#include "link/library_state.h"

namespace hxlink {

VendorRequest BuildVendorRequest(DriverMode driverMode, int32_t request) {
    VendorRequest r{};
    const auto code = static_cast<uint8_t>(request & 0xFF);
    if (!UsesOverlappedPipes(driverMode)) {
        r.ioctl = kVendorIoctlSynchronousPipes;
        r.input[0] = code;
        r.inputSize = 16;
        return r;
    }
    // Setup packet, 16-bit fields little-endian: device to host, vendor, device recipient.
    r.ioctl = kVendorIoctlOverlappedPipes;
    r.input[0] = 0xC0;  // bmRequestType
    r.input[1] = code;  // bRequest
    r.input[2] = 0;     // wValue
    r.input[3] = 0;
    r.input[4] = 0;  // wIndex
    r.input[5] = 0;
    r.input[6] = 8;  // wLength
    r.input[7] = 0;
    r.inputSize = 8;
    return r;
}

}  // namespace hxlink

using namespace hxlink;

extern "C" HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_VendReq(int32_t index, int32_t request) {
    // An index without a slot is turned away before the guard is taken.
    if (!SlotAt(index)) return -1;
    SlotGuard guard(index);
    const VendorRequest r = BuildVendorRequest(g_driverMode.load(), request);
    // The reply is discarded; only success or failure reaches the caller.
    uint8_t output[kVendorOutputSize] = {};
    uint32_t returned = 0;
    return Backend().DeviceIoControl(SlotForIo(index).hDevice, r.ioctl, r.input, r.inputSize,
                                     output, sizeof output, &returned)
               ? 0
               : -1;
}
