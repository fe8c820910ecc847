// HxLinkKit: the USB link library of the KP/KN-63 updater.
// C ABI; every argument and result is a signed 32-bit integer or a pointer.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#if defined(HXLINKKIT_BUILDING)
#define HXLINKKIT_API __declspec(dllexport)
#elif defined(HXLINKKIT_STATIC)
#define HXLINKKIT_API
#else
#define HXLINKKIT_API __declspec(dllimport)
#endif
#else
#define HXLINKKIT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Number of attached loggers (0 if none). Decides the driver flavour on first success.
HXLINKKIT_API int32_t HxLinkKit_GetConnectNum(void);

// Opens the logger at index into slot index: 0 opened, -1 driver failed (or no logger there),
// -2 driver opened but a pipe did not.
HXLINKKIT_API int32_t HxLinkKit_OpenDevice(int32_t index);

// Closes whatever slot index holds.
HXLINKKIT_API void HxLinkKit_CloseDevice(int32_t index);

// Writes length bytes to the slot's write pipe: 0 written, -1 failed.
HXLINKKIT_API int32_t HxLinkKit_SndData(int32_t index, const unsigned char* data, int32_t length);

// Polls the slot's read pipe for one 64-byte frame: 0 arrived, -4 deadline passed,
// -5 a read delivered 1 to 63 bytes. buffer must hold at least 64 bytes.
HXLINKKIT_API int32_t HxLinkKit_RcvData(int32_t index, unsigned char* buffer, int32_t timeoutSec,
                                        uint32_t* bytesRead, int32_t acceptEmpty);

// Sends the vendor control request (low 8 bits of request): 0 completed, -1 failed.
HXLINKKIT_API int32_t HxLinkKit_VendReq(int32_t index, int32_t request);

#ifdef __cplusplus
}
#endif
