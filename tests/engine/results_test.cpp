/*
 * Pins the numeric value of the result codes for transfer, restart, update and control file, one
 * table row per name, and compares them in a single loop.
 */
#include "engine/results.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Users read these numbers out of the failure message and report them; the tests elsewhere use
// the names, so this table is what keeps a renumbering from passing unnoticed.
TEST(ResultCodes, KeepTheNumbersUsersReport) {
    struct Row {
        const char* name;
        int32_t code;
        int32_t number;
    };
    // A number is not unique. In the transfer group -1 and -2 each stand for two failures, and
    // -101 is a number mismatch in a transfer but a failed open in a restart. Code that turns a
    // number back into a cause therefore has to know which operation gave it, and even then may be
    // left with two.
    const Row rows[] = {
        {"transfer ok", hx::transfer::kOk, 0},
        {"transfer open failed", hx::transfer::kOpenFailed, -1},
        {"transfer command not sent", hx::transfer::kCommandNotSent, -1},
        {"transfer image unreadable", hx::transfer::kImageUnreadable, -2},
        {"transfer block not sent", hx::transfer::kBlockNotSent, -2},
        {"transfer no answer", hx::transfer::kNoAnswer, -3},
        {"transfer error code", hx::transfer::kErrorCode, -4},
        {"transfer number mismatch", hx::transfer::kNumberMismatch, -101},
        {"transfer size error", hx::transfer::kSizeError, -102},
        {"transfer command type error", hx::transfer::kCommandTypeError, -103},
        {"transfer recording", hx::transfer::kRecording, -104},
        {"transfer not accepted", hx::transfer::kNotAccepted, -105},
        {"transfer status unknown", hx::transfer::kStatusUnknown, -106},
        {"restart sent", hx::restart::kSent, 0},
        {"restart open failed", hx::restart::kOpenFailed, -101},
        {"restart send failed", hx::restart::kSendFailed, -102},
        {"update not started", hx::update::kNotStarted, 0},
        {"update running", hx::update::kRunning, 1000},
        {"worker not started", hx::update::kWorkerNotStarted, -200},
        {"control file read", hx::control_file::kRead, 0},
        {"control file not opened", hx::control_file::kNotOpened, -1},
        {"control file value missing", hx::control_file::kValueMissing, -2},
    };
    // The row's name is added to the message, since the numbers alone would not tell which
    // constant has changed.
    for (const Row& r : rows) EXPECT_EQ(r.number, r.code) << r.name;
}

}  // namespace
