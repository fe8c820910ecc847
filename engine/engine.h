// The update engine as the dialog program uses it: the functions that carry the program's names,
// over the dialog's shared state (the globals below). Each is a thin entry point that gathers
// that state into the per-update interface of update.h, where the work is done.
// It reaches the logger only through the HxLinkKit exports, time only through hx::CurrentClock(),
// and the platform only through hx::System().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/control_file.h"
#include "engine/results.h"
#include "engine/update.h"

// What the engine needs of the one dialog object: the control file's values (UpDateMngInfo),
// the progress counters, the control-file reader, and the worker's own messages (1005, 1006,
// 1019), which the dialog shows (Warning: on the worker, with no logger open, so this update
// writes no logger any more however long the box waits). CKPKN63UpdateDlg derives from it.
class UpdateDialogData : public hx::UpdateParams,
                         public hx::UpdateProgress,
                         public hx::MessageSink {
  public:
    ~UpdateDialogData() override = default;

    // Fills the five UpDateMngInfo members and the image hash from "<exe dir>\UpDateMng.txt",
    // and checks the kit's signature when a key is built in (traced); results in
    // hx::control_file (results.h).
    int ReadUpDateMng();

    // The image the dialog read before it touched any logger; while set, WriteFirmware sends
    // these bytes and reads no file.
    const std::vector<uint8_t>* heldImage = nullptr;
};

extern UpdateDialogData* g_pMainDlg;
// hx::update::kNotStarted at start, kRunning while an attempt runs, then the transfer's result
// (release store by the worker); results.h.
extern std::atomic<int32_t> g_nUpdateStatus;
// Index of the one target logger the last probe found, -1 none or several.
extern int32_t g_nFoundDevice;
// Trace channel switch, set once at start-up.
extern int32_t g_bTraceEnabled;

// Trace channel: one 296-byte record per line to "\\.\mailslot\TraceScope" while
// g_bTraceEnabled is set.
int TraceText(const char16_t* text, int32_t length);
int TraceHex(const unsigned char* data, int32_t count);

// Number of attached KP/KN-63 loggers; sets g_nFoundDevice.
int ProbeLoggers();
// The probe where no logger can be attached at all (no device root): traced as a probe that saw
// none, touching nothing; 0, and g_nFoundDevice left as it was.
int ProbeNowhere();
// Writes the image at path to the logger at g_nFoundDevice with the dialog's values and
// counters: a hx::transfer result.
int WriteFirmware(const std::u16string& path);
// Worker thread entry: param is a const char16_t* path; stores the result in g_nUpdateStatus.
unsigned FirmwareThreadProc(void* param);
// Restart command to the logger at g_nFoundDevice: a hx::restart result.
int SendCpuReset();

namespace hx {
// Fills frame for block i from the dialog's update parameters and progress members (g_pMainDlg);
// an empty frame when there is no dialog.
void BuildWriteCmd(unsigned char* frame, int32_t i, const unsigned char* block);
}  // namespace hx
