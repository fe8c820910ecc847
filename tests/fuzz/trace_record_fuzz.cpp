// Any datagram as a trace record: the viewer decodes exactly the 296-byte ones and never reads past
// a field.
#include <cstddef>
#include <cstdint>

#include "record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tracescope::Record record;
    const bool ok = tracescope::DecodeRecord(data, size, record);
    if (ok != (size == tracescope::kRecordSize)) __builtin_trap();
    if (ok && (record.source.size() > tracescope::kSourceUnits ||
               record.message.size() > tracescope::kMessageUnits)) {
        __builtin_trap();
    }
    if (ok) (void)tracescope::FormatCivilTime(tracescope::UtcCivilTime(record.timeStamp));
    return 0;
}
