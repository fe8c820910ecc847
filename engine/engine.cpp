// The dialog program's entry points: each reads the dialog's shared state once and hands it to
// the per-update interface.
#include "engine/engine.h"

#include <cstring>
#include <vector>

#include "engine/trace.h"
#include "formats/update_kit.h"

UpdateDialogData* g_pMainDlg = nullptr;
std::atomic<int32_t> g_nUpdateStatus{0};
int32_t g_nFoundDevice = 0;
int32_t g_bTraceEnabled = 0;

namespace {

// The viewer's mailslot, while the trace switch is on.
class DialogTrace final : public hx::TraceSink {
  public:
    bool On() const override { return g_bTraceEnabled != 0; }
    int Text(const char16_t* text, int32_t length) override { return TraceText(text, length); }
};

}  // namespace

int UpdateDialogData::ReadUpDateMng() {
    hx::KitSignatureResult signature;
    const int result = hx::ReadUpdateParams(ProgramFilePath(hx::kKitControlFile16), *this,
                                            hx::BuiltInKitKeys(), &signature);
    if (signature.check != hx::KitSignatureCheck::NotAsked) {
        DialogTrace trace;
        hx::TraceTo(trace, hx::KitSignatureTraceText(signature));
    }
    return result;
}

int TraceText(const char16_t* text, int32_t length) {
    if (g_bTraceEnabled == 0) return 1;
    return hx::SendTraceRecord(text, length);
}

int TraceHex(const unsigned char* data, int32_t count) {
    DialogTrace trace;
    return hx::TraceHexTo(trace, data, count);
}

int ProbeLoggers() {
    DialogTrace trace;
    const std::vector<hx::ProbedLogger> loggers = hx::ProbeEach(trace);
    // A probe that saw no logger leaves the last finding as it was.
    if (loggers.empty()) return 0;
    g_nFoundDevice = -1;
    int count = 0;
    for (const hx::ProbedLogger& logger : loggers) {
        if (!logger.target) continue;
        ++count;
        g_nFoundDevice = logger.index;
    }
    if (count > 1) g_nFoundDevice = -1;
    return count;
}

int ProbeNowhere() {
    DialogTrace trace;
    hx::TraceNoLogger(trace);
    return 0;
}

int WriteFirmware(const std::u16string& path) {
    // The frames carry the dialog's values and its counters; without the dialog there is nothing
    // that could describe the image to the logger.
    if (g_pMainDlg == nullptr) return hx::transfer::kImageUnreadable;
    DialogTrace trace;
    hx::UpdateImage image;
    image.path = path;
    image.bytes = g_pMainDlg->heldImage;
    UpdateDialogData& dlg = *g_pMainDlg;
    return hx::UpdateLogger(g_nFoundDevice, dlg, image, dlg, trace, dlg).result;
}

unsigned FirmwareThreadProc(void* param) {
    const auto* text = static_cast<const char16_t*>(param);
    const std::u16string path = text != nullptr ? std::u16string(text) : std::u16string();
    const int result = WriteFirmware(path);
    g_nUpdateStatus.store(result, std::memory_order_release);
    return 0;
}

int SendCpuReset() {
    DialogTrace trace;
    return hx::SendCpuResetTo(g_nFoundDevice, trace);
}

void hx::BuildWriteCmd(unsigned char* frame, int32_t i, const unsigned char* block) {
    if (g_pMainDlg == nullptr) {
        std::memset(frame, 0, kFrameSize);
        return;
    }
    const UpdateDialogData& dlg = *g_pMainDlg;
    BuildWriteCmdFrom(
        frame, i, block,
        FrameValues(dlg, dlg.imageLength, dlg.totalBlocks.load(std::memory_order_relaxed)));
}
