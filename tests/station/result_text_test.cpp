/*
 * Runs a table of outcomes through station::DescribeResult and compares both halves of the answer,
 * the key and the message. The expected messages are read from the string table through TextOf, so
 * a reworded resource does not break the test; only the code-only row spells its text out. Removal
 * and restart are handed over as arguments of their own, beside the outcome's failure and code.
 */
#include "station/result_text.h"

#include <gtest/gtest.h>

#include <string>

#include "res/resource.h"
#include "res/string_table.h"

namespace {

std::string TextOf(int id) {
    return hx::Utf16ToUtf8(hx::TableString(id));
}

// Which end a record names: success wins over the port being empty, removal over the cause.
TEST(ResultTextTest, KeysAndTexts) {
    using F = hx::Failure;
    const struct {
        F failure;
        int32_t code;
        bool removed;
        // In these rows it decides only a success: kNone with code 0 turns from "updated" to
        // "restart-not-sent" when false, while the removed kCommandNotSent row stays "removed".
        bool restarted;
        std::string key;
        std::string message;
    } cases[] = {
        {F::kNone, 0, false, true, "updated", TextOf(IDS_UPDATE_SUCCEEDED)},
        {F::kNone, 0, true, true, "updated", TextOf(IDS_UPDATE_SUCCEEDED)},
        {F::kNone, 0, false, false, "restart-not-sent", TextOf(IDS_RESTART_NOT_SENT)},
        {F::kNone, 0, true, false, "restart-not-sent", TextOf(IDS_RESTART_NOT_SENT)},
        {F::kOpenFailed, -1, false, true, "open-failed", TextOf(IDS_USB_OPEN_ERROR)},
        {F::kCommandNotSent, -1, false, true, "command-not-sent", TextOf(IDS_ERR_HEADER_SEND)},
        {F::kImageUnreadable, -2, false, true, "image-unreadable", TextOf(IDS_FIRMWARE_UNREADABLE)},
        {F::kImageDamaged, -2, false, true, "refused", TextOf(IDS_IMAGE_DAMAGED)},
        {F::kBlockNotSent, -2, false, true, "block-not-sent", TextOf(IDS_ERR_FIRMWARE_SEND)},
        {F::kRecording, -104, false, true, "recording", TextOf(IDS_ERR_RECORDING)},
        {F::kNoAnswer, -3, true, true, "removed", TextOf(IDS_STATION_REMOVED)},
        {F::kCommandNotSent, -1, true, false, "removed", TextOf(IDS_STATION_REMOVED)},
        // A code without its cause: the failure text with the code filled in.
        {F::kNone, -77, false, true, "failed", "アップデート失敗(code=-77)"},
    };
    for (const auto& c : cases) {
        hx::UpdateOutcome outcome;
        outcome.failure = c.failure;
        outcome.result = c.code;
        const station::ResultText got = station::DescribeResult(outcome, c.removed, c.restarted);
        EXPECT_EQ(got.key, c.key) << c.code << " removed " << c.removed;
        EXPECT_EQ(got.message, c.message) << c.code << " removed " << c.removed;
        // If both sides came back empty, the comparison above would still pass.
        EXPECT_FALSE(got.message.empty()) << c.key;
    }
}

}  // namespace
