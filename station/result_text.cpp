#include "station/result_text.h"

#include "engine/results.h"
#include "res/resource.h"

namespace station {

ResultText DescribeResult(int32_t code, int warningId, bool removed, bool restarted) {
    namespace t = hx::transfer;
    // The image is in either way; without the restart the logger needs a power cycle.
    if (code == t::kOk) {
        return restarted ? ResultText{"updated", IDS_UPDATE_SUCCEEDED}
                         : ResultText{"restart-not-sent", IDS_RESTART_NOT_SENT};
    }
    if (removed) return {"removed", IDS_STATION_REMOVED};
    switch (warningId) {
        case 0:
            break;
        case IDS_USB_OPEN_ERROR:
            return {"open-failed", warningId};
        case IDS_FIRMWARE_UNREADABLE:
            return {"image-unreadable", warningId};
        default:
            return {"refused", warningId};
    }
    switch (code) {
        case t::kCommandNotSent:
            return {"command-not-sent", IDS_ERR_HEADER_SEND};
        case t::kBlockNotSent:
            return {"block-not-sent", IDS_ERR_FIRMWARE_SEND};
        case t::kNoAnswer:
            return {"no-answer", IDS_ERR_RECEIVE};
        case t::kErrorCode:
            return {"error-code", IDS_ERR_CODE_RECEIVED};
        case t::kNumberMismatch:
            return {"number-mismatch", IDS_ERR_DATA_MNG_NO};
        case t::kSizeError:
            return {"size-error", IDS_ERR_RECEIVE_SIZE};
        case t::kCommandTypeError:
            return {"command-type-error", IDS_ERR_COMMAND_TYPE};
        case t::kRecording:
            return {"recording", IDS_ERR_RECORDING};
        case t::kNotAccepted:
            return {"not-accepted", IDS_ERR_NOT_ACCEPTED};
        case t::kStatusUnknown:
            return {"status-unknown", IDS_ERR_STATUS_UNKNOWN};
        case hx::update::kWorkerNotStarted:
            return {"worker-not-started", IDS_STATION_NO_WORKER};
        default:
            return {"failed", IDS_UPDATE_FAILED};
    }
}

}  // namespace station
