// The trace record: one line of the updater's trace, as it travels to the viewer's mailslot and
// as TraceScope --raw saves it. The updater that writes records, the viewer and the simulator's
// replay that read them take the layout from here. 296 bytes:
//   offset  bytes  field
//   0       8      time stamp: seconds since 1970-01-01 00:00:00 UTC, signed, little-endian
//   8       128    source name: 64 UTF-16LE code units, zero-filled
//   136     160    message: 80 UTF-16LE code units, zero-filled
// A text ends at its first zero unit or at the end of its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hx {

constexpr size_t kTraceRecordSize = 296;
constexpr size_t kTraceTimeOffset = 0;
constexpr size_t kTraceSourceOffset = 8;
constexpr size_t kTraceSourceUnits = 64;
constexpr size_t kTraceMessageOffset = 136;
constexpr size_t kTraceMessageUnits = 80;

// The source name of the updater's records.
inline constexpr char16_t kTraceSource[] = u"KPKN-63Update";

struct TraceRecord {
    int64_t timeStamp = 0;
    std::u16string source;
    std::u16string message;
};

// The text of a field of units code units.
inline std::u16string TraceFieldText(const uint8_t* field, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(field[2 * i] | (field[2 * i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// Decodes one record. False when data is not exactly one record long.
inline bool DecodeTraceRecord(const uint8_t* data, size_t length, TraceRecord& out) {
    if (data == nullptr || length != kTraceRecordSize) return false;
    uint64_t raw = 0;
    for (size_t i = 0; i < 8; ++i)
        raw |= static_cast<uint64_t>(data[kTraceTimeOffset + i]) << (8 * i);
    out.timeStamp = static_cast<int64_t>(raw);
    out.source = TraceFieldText(data + kTraceSourceOffset, kTraceSourceUnits);
    out.message = TraceFieldText(data + kTraceMessageOffset, kTraceMessageUnits);
    return true;
}

}  // namespace hx
