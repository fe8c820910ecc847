/*
 * Ties each update outcome to its code, text and keys in one constant table and answers lookups
 * over it. Callers either take the whole table, index it by the enum value, or search it by a
 * trace text. Indexing works without a search because a compile-time check holds the rows to the
 * enum's order. The results point into static storage, so they stay valid for the program's whole
 * run.
 */
#include "engine/failures.h"

#include <cstddef>

#include "res/resource.h"
#include "res/string_table.h"

namespace hx {
namespace {

using F = Failure;
using S = FailureShown;
namespace t = transfer;

// A new row goes at its enumerator's position, with kUnknown kept last. Codes are not unique: the
// first two rows both carry t::kOk, so a code alone cannot select a row.
constexpr FailureEntry kTable[] = {
    {F::kNone, t::kOk, IDS_UPDATE_SUCCEEDED, S::kResult, "updated", "success"},
    {F::kRestartNotSent, t::kOk, IDS_RESTART_NOT_SENT, S::kResult, "restart-not-sent",
     "success, but the restart command did not go out"},
    {F::kOpenFailed, t::kOpenFailed, IDS_USB_OPEN_ERROR, S::kWarning, "open-failed",
     "the logger did not open"},
    {F::kImageUnreadable, t::kImageUnreadable, IDS_FIRMWARE_UNREADABLE, S::kWarning,
     "image-unreadable", "the image could not be read"},
    {F::kImageDamaged, t::kImageDamaged, IDS_IMAGE_DAMAGED, S::kWarning, "refused",
     "the image is not the one the control file names"},
    {F::kCommandNotSent, t::kCommandNotSent, IDS_ERR_HEADER_SEND, S::kTrace, "command-not-sent",
     "the command frame could not be sent"},
    {F::kBlockNotSent, t::kBlockNotSent, IDS_ERR_FIRMWARE_SEND, S::kTrace, "block-not-sent",
     "the data block could not be sent"},
    {F::kNoAnswer, t::kNoAnswer, IDS_ERR_RECEIVE, S::kTrace, "no-answer",
     "no answer could be read"},
    {F::kErrorCode, t::kErrorCode, IDS_ERR_CODE_RECEIVED, S::kTrace, "error-code",
     "the logger answered with an error code"},
    {F::kNumberMismatch, t::kNumberMismatch, IDS_ERR_DATA_MNG_NO, S::kTrace, "number-mismatch",
     "the answer carries another data management number"},
    {F::kSizeError, t::kSizeError, IDS_ERR_RECEIVE_SIZE, S::kTrace, "size-error",
     "the answer has the wrong size"},
    {F::kCommandTypeError, t::kCommandTypeError, IDS_ERR_COMMAND_TYPE, S::kTrace,
     "command-type-error", "the answer is for another command"},
    {F::kRecording, t::kRecording, IDS_ERR_RECORDING, S::kTrace, "recording",
     "the logger is recording"},
    {F::kNotAccepted, t::kNotAccepted, IDS_ERR_NOT_ACCEPTED, S::kTrace, "not-accepted",
     "the logger did not accept the command"},
    {F::kStatusUnknown, t::kStatusUnknown, IDS_ERR_STATUS_UNKNOWN, S::kTrace, "status-unknown",
     "the answer's status is not recognised"},
    {F::kWorkerNotStarted, update::kWorkerNotStarted, IDS_NO_THREAD, S::kWarning,
     "worker-not-started", "the worker thread could not be started"},
    {F::kRemoved, std::nullopt, IDS_STATION_REMOVED, S::kRecord, "removed",
     "the logger was taken off its port"},
    {F::kUnknown, std::nullopt, IDS_UPDATE_FAILED, S::kRecord, "failed", "unknown code"},
};

// FailureInfo indexes the table by the enum.
constexpr bool InEnumOrder() {
    for (size_t i = 0; i < std::size(kTable); ++i) {
        if (kTable[i].failure != static_cast<Failure>(i)) return false;
    }
    // The loop passes even if rows are missing at the end, so the size is compared too: kUnknown
    // is 17, and 17 + 1 must equal the 18 rows.
    return static_cast<size_t>(Failure::kUnknown) + 1 == std::size(kTable);
}
static_assert(InEnumOrder());

}  // namespace

std::span<const FailureEntry> Failures() {
    return kTable;
}

// There is no range check: failure must be a declared enumerator, since a value cast from another
// number could index past the table.
const FailureEntry& FailureInfo(Failure failure) {
    return kTable[static_cast<size_t>(failure)];
}

const FailureEntry* FailureOfTraceText(std::u16string_view text) {
    for (const FailureEntry& e : kTable) {
        // Rows shown elsewhere are skipped before their text is fetched, so a warning's or
        // result's text finds nothing here. The match is exact, and the first equal row wins.
        if (e.shown == FailureShown::kTrace && TableString(e.textId) == text) return &e;
    }
    return nullptr;
}

}  // namespace hx
