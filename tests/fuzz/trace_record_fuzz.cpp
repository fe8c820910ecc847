// Any datagram as a trace record: the viewer decodes exactly the 296-byte ones and never reads past
// a field.
#include <cstddef>
#include <cstdint>

#include "tracescope/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hx::TraceRecord record;
    const bool ok = hx::DecodeTraceRecord(data, size, record);
    if (ok != (size == hx::kTraceRecordSize)) __builtin_trap();
    if (ok && (record.source.size() > hx::kTraceSourceUnits ||
               record.message.size() > hx::kTraceMessageUnits)) {
        __builtin_trap();
    }
    if (ok) (void)tracescope::FormatCivilTime(tracescope::UtcCivilTime(record.timeStamp));
    return 0;
}
