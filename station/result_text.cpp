#include "station/result_text.h"

#include <string>

#include "res/string_table.h"

namespace station {

ResultText DescribeResult(const hx::UpdateOutcome& outcome, bool removed, bool restarted) {
    using hx::Failure;
    Failure end = outcome.failure;
    if (outcome.result == 0) {
        // The image is in either way; without the restart the logger needs a power cycle.
        end = restarted ? Failure::kNone : Failure::kRestartNotSent;
    } else if (removed) {
        end = Failure::kRemoved;
    } else if (end == Failure::kNone) {
        end = Failure::kUnknown;  // a code that came without its cause
    }
    const hx::FailureEntry& entry = hx::FailureInfo(end);
    std::u16string message = hx::TableString(entry.textId);
    if (const size_t at = message.find(u"%d"); at != std::u16string::npos) {
        message.replace(at, 2, hx::Utf8ToUtf16(std::to_string(outcome.result)));
    }
    return {entry.key, hx::Utf16ToUtf8(message)};
}

}  // namespace station
