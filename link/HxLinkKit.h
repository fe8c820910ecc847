/* HxLinkKit: the USB link library of the KP/KN-63 updater.
 *
 * C ABI, usable from C89 and C++; every argument and result is a signed 32-bit integer or a
 * pointer. On Windows every export uses the C calling convention (__cdecl, also in the 32-bit
 * DLL, whose export names carry no decoration). The frames a caller sends and receives (64-byte
 * command and response frames, 128-byte data blocks) are the logger's command protocol; the
 * kit's Readme gives their layout.
 *
 * Calls may come from several threads; calls on one slot are taken one at a time.
 * A caller must not:
 * - call in from the child of a fork while another thread of the parent was inside a call at
 *   the fork: the child inherits a held lock and deadlocks (call only exec there);
 * - unload the library (FreeLibrary, dlclose) while a call runs: the call crashes;
 * - pass a buffer smaller than the length it gives (HxLinkKit_RcvData: 64 bytes). */
#ifndef HXLINKKIT_H
#define HXLINKKIT_H

#include <stdint.h>

#if defined(_WIN32)
#define HXLINKKIT_CALL __cdecl
#if defined(HXLINKKIT_BUILDING)
#define HXLINKKIT_API __declspec(dllexport)
#elif defined(HXLINKKIT_STATIC)
#define HXLINKKIT_API
#else
#define HXLINKKIT_API __declspec(dllimport)
#endif
#else
#define HXLINKKIT_CALL
#define HXLINKKIT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of attached loggers (0 if none). Decides the driver flavour on first success. */
HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_GetConnectNum(void);

/* Opens the logger at index (0 .. count-1) into slot index: 0 opened, -1 driver failed (or no
 * logger there), -2 driver opened but a pipe did not. After a failure the slot is closed. */
HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_OpenDevice(int32_t index);

/* Closes whatever slot index holds. */
HXLINKKIT_API void HXLINKKIT_CALL HxLinkKit_CloseDevice(int32_t index);

/* Writes length bytes to the slot's write pipe: 0 written, -1 failed. */
HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_SndData(int32_t index, const unsigned char* data,
                                                       int32_t length);

/* Polls the slot's read pipe for one 64-byte frame: 0 arrived (with acceptEmpty non-zero: any
 * read succeeded), -4 deadline passed, -5 a read delivered 1 to 63 bytes. buffer must hold at
 * least 64 bytes; *bytesRead is the count read. */
HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_RcvData(int32_t index, unsigned char* buffer,
                                                       int32_t timeoutSec, uint32_t* bytesRead,
                                                       int32_t acceptEmpty);

/* Sends the vendor control request (low 8 bits of request): 0 completed, -1 failed. */
HXLINKKIT_API int32_t HXLINKKIT_CALL HxLinkKit_VendReq(int32_t index, int32_t request);

#ifdef __cplusplus
}
#endif

#endif /* HXLINKKIT_H */
