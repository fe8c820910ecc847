// The update engine: frames, trace channel, probe, control file, transfer, restart.
// It reaches the logger only through the HxLinkKit exports, time only through hx::CurrentClock(),
// and the platform only through hx::System().
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "results.h"

// What the engine needs of the one dialog object: the control file's values, the progress
// counters, and the control-file reader. CKPKN63UpdateDlg derives from it.
class UpdateDialogData {
  public:
    virtual ~UpdateDialogData() = default;

    // Fills the five UpDateMngInfo members from "<exe dir>\UpDateMng.txt"; results in
    // hx::control_file (results.h).
    int ReadUpDateMng();

    // UpDateMngInfo
    std::u16string versionText;
    int32_t valX = 0;
    int32_t valY = 0;
    int32_t valE = 0;
    int32_t valC = 0;

    // Progress, written by the worker, read by the dialog's timer.
    int32_t imageLength = 0;
    std::atomic<int32_t> totalBlocks{0};
    std::atomic<int32_t> blocksDone{0};
};

extern UpdateDialogData* g_pMainDlg;
// hx::update::kNotStarted at start, kRunning while an attempt runs, then the transfer's result
// (release store by the worker); results.h.
extern std::atomic<int32_t> g_nUpdateStatus;
// Index of the one target logger the last probe found, -1 none or several.
extern int32_t g_nFoundDevice;
// Trace channel switch, set once at start-up.
extern int32_t g_bTraceEnabled;

// Folder of the running program, without a trailing separator; empty when the program's path
// does not fit the program's 260-character buffer.
std::u16string GetExeDir();
// "<exe dir>\<name>"; empty (a path that opens nothing) when there is no folder or the path does
// not fit 260 characters. Every file of the program is looked for through this.
std::u16string ProgramFilePath(const std::u16string& name);
// "1.02" -> 102; major * 100 + minor, low 16 bits.
uint16_t VersionToNumber(std::u16string text);

// Trace channel: one 296-byte record per line to "\\.\mailslot\TraceScope".
int TraceText(const char16_t* text, int32_t length);
int TraceHex(const unsigned char* data, int32_t count);

// Number of attached KP/KN-63 loggers; sets g_nFoundDevice.
int ProbeLoggers();
// Writes the image at path to the logger at g_nFoundDevice: a hx::transfer result.
int WriteFirmware(const std::u16string& path);
// Worker thread entry: param is a const char16_t* path; stores the result in g_nUpdateStatus.
unsigned FirmwareThreadProc(void* param);
// Restart command: a hx::restart result.
int SendCpuReset();
