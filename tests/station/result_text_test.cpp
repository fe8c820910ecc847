#include "station/result_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/results.h"
#include "res/resource.h"
#include "res/string_table.h"

namespace {

struct ResultCase {
    int32_t code;
    int warning;
    bool removed;
    bool restarted;
    std::string key;
    int textId;
};

TEST(ResultTextTest, KeysAndTexts) {
    namespace t = hx::transfer;
    const ResultCase cases[] = {
        {t::kOk, 0, false, true, "updated", IDS_UPDATE_SUCCEEDED},
        {t::kOk, 0, true, true, "updated", IDS_UPDATE_SUCCEEDED},
        {t::kOk, 0, false, false, "restart-not-sent", IDS_RESTART_NOT_SENT},
        {t::kOpenFailed, IDS_USB_OPEN_ERROR, false, true, "open-failed", IDS_USB_OPEN_ERROR},
        {t::kCommandNotSent, 0, false, true, "command-not-sent", IDS_ERR_HEADER_SEND},
        {t::kImageUnreadable, IDS_FIRMWARE_UNREADABLE, false, true, "image-unreadable",
         IDS_FIRMWARE_UNREADABLE},
        {t::kBlockNotSent, 0, false, true, "block-not-sent", IDS_ERR_FIRMWARE_SEND},
        {t::kNoAnswer, 0, false, true, "no-answer", IDS_ERR_RECEIVE},
        {t::kNoAnswer, 0, true, true, "removed", IDS_STATION_REMOVED},
        {t::kCommandNotSent, 0, true, true, "removed", IDS_STATION_REMOVED},
        {t::kErrorCode, 0, false, true, "error-code", IDS_ERR_CODE_RECEIVED},
        {t::kNumberMismatch, 0, false, true, "number-mismatch", IDS_ERR_DATA_MNG_NO},
        {t::kSizeError, 0, false, true, "size-error", IDS_ERR_RECEIVE_SIZE},
        {t::kCommandTypeError, 0, false, true, "command-type-error", IDS_ERR_COMMAND_TYPE},
        {t::kRecording, 0, false, true, "recording", IDS_ERR_RECORDING},
        {t::kNotAccepted, 0, false, true, "not-accepted", IDS_ERR_NOT_ACCEPTED},
        {t::kStatusUnknown, 0, false, true, "status-unknown", IDS_ERR_STATUS_UNKNOWN},
        {hx::update::kWorkerNotStarted, 0, false, true, "worker-not-started",
         IDS_STATION_NO_WORKER},
        {-77, 0, false, true, "failed", IDS_UPDATE_FAILED},
        {-2, 1234, false, true, "refused", 1234},
    };
    for (const ResultCase& c : cases) {
        const station::ResultText got =
            station::DescribeResult(c.code, c.warning, c.removed, c.restarted);
        EXPECT_EQ(got.key, c.key) << c.code << " " << c.warning;
        EXPECT_EQ(got.textId, c.textId) << c.code << " " << c.warning;
        if (c.textId != 1234) {
            EXPECT_FALSE(hx::TableString(got.textId).empty()) << got.textId;
        }
    }
}

}  // namespace
