// The trace record sent to the viewer's mailslot, one per trace line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/trace_record.h"

namespace hx {

// The most characters of a text a record carries.
constexpr int32_t kTraceMaxChars = 76;

extern const char16_t kTraceMailslot[];  // "\\.\mailslot\TraceScope"

// Clears record and fills it: time, source name, the first min(length, 76) characters of text.
void BuildTraceRecord(unsigned char* record, int64_t timeStamp, const char16_t* text,
                      int32_t length);

// One record with the current time and text to the viewer's mailslot: TraceText's result, with
// no look at the trace switch.
int SendTraceRecord(const char16_t* text, int32_t length);

}  // namespace hx
