// Every result code of the engine, by routine. Codes belong to their routine: the restart
// command's -101 is not the transfer's -101. The numbers are what users report from the dialog's
// failure message, so they never change.
#pragma once

#include <cstdint>

namespace hx {

// WriteFirmware; the worker stores it in g_nUpdateStatus, the dialog shows a negative one. -1 and
// -2 each stand for several causes: engine/failures.h names them.
namespace transfer {
enum Result : int32_t {
    kOk = 0,
    kOpenFailed = -1,
    kCommandNotSent = -1,
    kImageUnreadable = -2,  // also: no dialog
    kBlockNotSent = -2,
    kImageDamaged = -2,
    kNoAnswer = -3,
    kErrorCode = -4,
    kNumberMismatch = -101,
    kSizeError = -102,
    kCommandTypeError = -103,
    kRecording = -104,
    kNotAccepted = -105,
    kStatusUnknown = -106,
};
}  // namespace transfer

// SendCpuReset.
namespace restart {
enum Result : int32_t {
    kSent = 0,
    kOpenFailed = -101,  // nothing was sent
    kSendFailed = -102,
};
}  // namespace restart

// The status word g_nUpdateStatus beyond the transfer's results.
namespace update {
enum Status : int32_t {
    kNotStarted = 0,
    kRunning = 1000,           // an attempt runs; the worker has not stored its result
    kWorkerNotStarted = -200,  // the worker thread could not be started: shown like a failure
};
}  // namespace update

// ReadUpDateMng.
namespace control_file {
enum Result : int32_t {
    kRead = 0,
    kNotOpened = -1,
    kValueMissing = -2,  // a value missing, empty or zero, a malformed hash, or a huge file
    kNotSigned = -3,     // a key is built in and the kit's signature was not accepted
};
}  // namespace control_file

}  // namespace hx
