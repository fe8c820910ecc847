#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HxLinkKit.h"
#include "clock.h"
#include "engine.h"
#include "frames.h"
#include "opened_logger.h"
#include "res/resource.h"
#include "results.h"
#include "system.h"
#include "text.h"
#include "trace.h"

namespace {

// imageLength is a signed 32-bit member: larger images cannot be described to the logger.
constexpr size_t kMaxImage = INT32_MAX;

void ShowWarning(int id) {
    hx::EngineSystem& sys = hx::System();
    sys.MessageBox(sys.LoadString(id), hx::MbButtons::Ok, hx::MbIcon::Warning);
}

// A transfer result paired with the string-table text that describes it; textId is 0 when there is
// nothing to report.
struct Failure {
    int result;
    int textId;
};

Failure ResponseFailure(hx::RspCheck check, uint8_t status) {
    switch (check) {
        case hx::RspCheck::NumberMismatch:
            return {hx::transfer::kNumberMismatch, IDS_ERR_DATA_MNG_NO};
        case hx::RspCheck::SizeError:
            return {hx::transfer::kSizeError, IDS_ERR_RECEIVE_SIZE};
        case hx::RspCheck::CommandTypeError:
            return {hx::transfer::kCommandTypeError, IDS_ERR_COMMAND_TYPE};
        case hx::RspCheck::StatusError:
            // One check result covers three failures here, and the status byte decides which of
            // them is reported.
            if (status == hx::kStatusRecording)
                return {hx::transfer::kRecording, IDS_ERR_RECORDING};
            if (status == hx::kStatusNotAccepted)
                return {hx::transfer::kNotAccepted, IDS_ERR_NOT_ACCEPTED};
            return {hx::transfer::kStatusUnknown, IDS_ERR_STATUS_UNKNOWN};
        case hx::RspCheck::ErrorCode:
            return {hx::transfer::kErrorCode, IDS_ERR_CODE_RECEIVED};
        case hx::RspCheck::Ok:
            break;
    }
    return {hx::transfer::kOk, 0};
}

// Sends every block; returns the failure of the first exchange that failed and its index.
Failure SendBlocks(UpdateDialogData& dlg, int32_t index, const std::vector<uint8_t>& image,
                   int32_t totalBlocks, int32_t* failedAt) {
    for (int32_t i = 0; i < totalBlocks; ++i) {
        *failedAt = i;
        unsigned char block[hx::kBlockSize];
        const size_t offset = static_cast<size_t>(i) * hx::kBlockSize;
        const size_t have =
            image.size() - offset < hx::kBlockSize ? image.size() - offset : hx::kBlockSize;
        std::memset(block, hx::kBlockFill, sizeof block);
        std::memcpy(block, image.data() + offset, have);

        unsigned char cmd[hx::kFrameSize];
        std::memset(cmd, 0, sizeof cmd);
        hx::BuildWriteCmd(cmd, i, block);
        const int32_t cmdSent = HxLinkKit_SndData(index, cmd, static_cast<int32_t>(sizeof cmd));
        TraceHex(cmd, static_cast<int32_t>(sizeof cmd));
        if (cmdSent < 0) return {hx::transfer::kCommandNotSent, IDS_ERR_HEADER_SEND};

        const int32_t blockSent =
            HxLinkKit_SndData(index, block, static_cast<int32_t>(sizeof block));
        TraceHex(block, static_cast<int32_t>(sizeof block));
        if (blockSent < 0) return {hx::transfer::kBlockNotSent, IDS_ERR_FIRMWARE_SEND};

        hx::CurrentClock().SleepMs(i == 0 ? 2000 : 20);

        unsigned char rsp[hx::kFrameSize];
        std::memset(rsp, 0, sizeof rsp);
        uint32_t bytesRead = 0;
        const int32_t got = HxLinkKit_RcvData(index, rsp, 2, &bytesRead, 0);
        TraceHex(rsp, static_cast<int32_t>(sizeof rsp));
        if (got < 0) return {hx::transfer::kNoAnswer, IDS_ERR_RECEIVE};

        const hx::RspCheck check = hx::CheckResponse(cmd, rsp, bytesRead);
        if (check == hx::RspCheck::NumberMismatch) HxLinkKit_VendReq(index, 0);
        if (check != hx::RspCheck::Ok) return ResponseFailure(check, rsp[2]);

        hx::TraceLine(hx::FormatInt("Write Complete(i=%d)", i));
        dlg.blocksDone.store(i, std::memory_order_relaxed);
    }
    return {hx::transfer::kOk, 0};
}

}  // namespace

int WriteFirmware(const std::u16string& path) {
    // The frames carry the dialog's values and its counters; without the dialog there is nothing
    // that could describe the image to the logger.
    if (g_pMainDlg == nullptr) return hx::transfer::kImageUnreadable;
    UpdateDialogData& dlg = *g_pMainDlg;

    hx::OpenedLogger logger(g_nFoundDevice);
    if (!logger.Opened()) {
        ShowWarning(IDS_USB_OPEN_ERROR);
        return hx::transfer::kOpenFailed;
    }

    // Unreadable, not a regular file, too large for imageLength, no memory for it, or empty (an
    // image without a block updates nothing): all "cannot be read".
    std::vector<uint8_t> image;
    if (hx::System().ReadFileWhole(path, kMaxImage, image) != 0 || image.empty()) {
        logger.Close();  // before the box, which may stay open for any time
        ShowWarning(IDS_FIRMWARE_UNREADABLE);
        return hx::transfer::kImageUnreadable;
    }

    dlg.imageLength = static_cast<int32_t>(image.size());
    const auto totalBlocks = static_cast<int32_t>((static_cast<int64_t>(image.size()) + 127) / 128);
    dlg.totalBlocks.store(totalBlocks, std::memory_order_relaxed);

    int32_t failedAt = 0;
    const Failure failure = SendBlocks(dlg, logger.Index(), image, totalBlocks, &failedAt);

    logger.Close();
    std::vector<uint8_t>().swap(image);

    if (failure.result < 0) {
        hx::TraceLine(hx::System().LoadString(failure.textId) + hx::FormatInt("(i=%d)", failedAt));
    }
    return failure.result;
}

unsigned FirmwareThreadProc(void* param) {
    const auto* text = static_cast<const char16_t*>(param);
    const std::u16string path = text != nullptr ? std::u16string(text) : std::u16string();
    const int result = WriteFirmware(path);
    g_nUpdateStatus.store(result, std::memory_order_release);
    return 0;
}
