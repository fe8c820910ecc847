// Every result code of the engine, by routine. Codes belong to their routine: the restart
// command's -101 is not the transfer's -101. The numbers are what users report from the dialog's
// failure message, so they never change.
#pragma once

#include <cstdint>

namespace hx {

// WriteFirmware; the worker stores it in g_nUpdateStatus, the dialog shows a negative one.
namespace transfer {
enum Result : int32_t {
    kOk = 0,
    kOpenFailed = -1,          // the logger did not open (message 1006)
    kCommandNotSent = -1,      // a block's command frame was not written
    kImageUnreadable = -2,     // the image could not be read (message 1005), or no dialog
    kBlockNotSent = -2,        // a data block was not written
    kImageDamaged = -2,        // the image is not the one the control file's hash names
    kNoAnswer = -3,            // the answer was not read
    kErrorCode = -4,           // the answer carries an error code
    kNumberMismatch = -101,    // the answer belongs to another command
    kSizeError = -102,         // the answer is not 64 bytes long
    kCommandTypeError = -103,  // the answer's code is not the command's
    kRecording = -104,         // status 9: the logger is recording
    kNotAccepted = -105,       // status 15: the command cannot be accepted
    kStatusUnknown = -106,     // any other status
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
