/*
 * Checks how a transfer's outcome is turned into a fixed key and a text id. The table feeds a
 * code, a warning and a removal flag to DescribeResult and compares both results. Each real text
 * id is then looked up, which catches an id that has no text in the string table.
 */
#include "result_text.h"

#include <gtest/gtest.h>

#include <string>

#include "res/resource.h"
#include "res/string_table.h"
#include "results.h"
#include "station_strings.h"

namespace {

// The first three members are the inputs, the last two the expected result.
struct ResultCase {
    int32_t code;
    int warning;
    bool removed;
    std::string key;
    int textId;
};

TEST(ResultTextTest, KeysAndTexts) {
    namespace t = hx::transfer;
    // Removal replaces the reason of a failed transfer: kNoAnswer gives "no-answer" without it and
    // "removed" with it, yet kOk stays "updated" either way. The last two rows cover codes with no
    // key of their own: -77 without a warning gives the general failure, while -2 with warning
    // 1234 is "refused" and hands 1234 back as the text id.
    const ResultCase cases[] = {
        {t::kOk, 0, false, "updated", IDS_UPDATE_SUCCEEDED},
        {t::kOk, 0, true, "updated", IDS_UPDATE_SUCCEEDED},
        {t::kOpenFailed, IDS_USB_OPEN_ERROR, false, "open-failed", IDS_USB_OPEN_ERROR},
        {t::kCommandNotSent, 0, false, "command-not-sent", IDS_ERR_HEADER_SEND},
        {t::kImageUnreadable, IDS_FIRMWARE_UNREADABLE, false, "image-unreadable",
         IDS_FIRMWARE_UNREADABLE},
        {t::kBlockNotSent, 0, false, "block-not-sent", IDS_ERR_FIRMWARE_SEND},
        {t::kNoAnswer, 0, false, "no-answer", IDS_ERR_RECEIVE},
        {t::kNoAnswer, 0, true, "removed", IDS_STATION_REMOVED},
        {t::kCommandNotSent, 0, true, "removed", IDS_STATION_REMOVED},
        {t::kErrorCode, 0, false, "error-code", IDS_ERR_CODE_RECEIVED},
        {t::kNumberMismatch, 0, false, "number-mismatch", IDS_ERR_DATA_MNG_NO},
        {t::kSizeError, 0, false, "size-error", IDS_ERR_RECEIVE_SIZE},
        {t::kCommandTypeError, 0, false, "command-type-error", IDS_ERR_COMMAND_TYPE},
        {t::kRecording, 0, false, "recording", IDS_ERR_RECORDING},
        {t::kNotAccepted, 0, false, "not-accepted", IDS_ERR_NOT_ACCEPTED},
        {t::kStatusUnknown, 0, false, "status-unknown", IDS_ERR_STATUS_UNKNOWN},
        {hx::update::kWorkerNotStarted, 0, false, "worker-not-started", IDS_STATION_NO_WORKER},
        {-77, 0, false, "failed", IDS_UPDATE_FAILED},
        {-2, 1234, false, "refused", 1234},
    };
    for (const ResultCase& c : cases) {
        const station::ResultText got = station::DescribeResult(c.code, c.warning, c.removed);
        EXPECT_EQ(got.key, c.key) << c.code << " " << c.warning;
        EXPECT_EQ(got.textId, c.textId) << c.code << " " << c.warning;
        // 1234 just shows that the warning is passed through, so no table entry is demanded for
        // it.
        if (c.textId != 1234) {
            EXPECT_FALSE(hx::TableString(got.textId).empty()) << got.textId;
        }
    }
}

}  // namespace
