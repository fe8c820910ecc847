// Every way an update ends, once: its cause, the result code users report, the string table's
// text, the station record's stable key and the viewer's English words. The engine records the
// cause and takes the code and the texts from here; the dialog, the station and TraceScope read
// the same entries. A result code alone does not name the cause: the transfer's -1 and -2 each
// stand for several.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/results.h"

namespace hx {

enum class Failure {
    kNone,            // updated, and the restart command went out
    kRestartNotSent,  // updated, but the restart command did not go out: power cycle the logger
    // Before the first block, each after a warning box of its own.
    kOpenFailed,
    kImageUnreadable,  // missing, unreadable, empty, or its hash could not be computed
    kImageDamaged,     // not the image the control file's hash names
    // At a block: the trace names the block with the text.
    kCommandNotSent,
    kBlockNotSent,
    kNoAnswer,
    kErrorCode,
    kNumberMismatch,
    kSizeError,
    kCommandTypeError,
    kRecording,
    kNotAccepted,
    kStatusUnknown,
    // The dialog's worker thread did not start: nothing was sent.
    kWorkerNotStarted,
    // The station's: the logger was gone from its port when its update failed.
    kRemoved,
    // An update that failed with a code no entry names.
    kUnknown,
};

// Where an entry's text is shown.
enum class FailureShown {
    kResult,   // as the result itself (the dialog's box and status line)
    kWarning,  // in a box of its own before the failure's code (the station: in the record)
    kTrace,    // in the trace as "TEXT(i=N)", N the block whose exchange failed
    kRecord,   // in the station's record only
};

struct FailureEntry {
    Failure failure;
    // The update's result (g_nUpdateStatus, the record's code); none for an entry that keeps
    // the code of the failure it stands over.
    std::optional<int32_t> code;
    int textId;           // the string table's text
    FailureShown shown;   // where textId is shown
    const char* key;      // the station record's key
    const char* meaning;  // in English words, as TraceScope explains the result
};

// The table, one entry per Failure in the enum's order.
std::span<const FailureEntry> Failures();
const FailureEntry& FailureInfo(Failure failure);
// The failure whose trace text is text (the line without its "(i=N)"); nullptr when none is.
const FailureEntry* FailureOfTraceText(std::u16string_view text);

}  // namespace hx
