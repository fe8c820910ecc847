#include "engine/trace.h"

#include <cstring>

#include "engine/system.h"
#include "link/clock.h"

namespace hx {

const char16_t kTraceMailslot[] = u"\\\\.\\mailslot\\TraceScope";

namespace {

void PutChars(unsigned char* p, const char16_t* text, size_t count) {
    // Low byte first on any machine: 0x0041 is stored as 41 00.
    for (size_t i = 0; i < count; ++i) {
        p[2 * i] = static_cast<unsigned char>(text[i] & 0xFFu);
        p[2 * i + 1] = static_cast<unsigned char>((text[i] >> 8) & 0xFFu);
    }
}

}  // namespace

void BuildTraceRecord(unsigned char* record, int64_t timeStamp, const char16_t* text,
                      int32_t length) {
    // Clearing first leaves zeros after a text shorter than its field.
    std::memset(record, 0, kTraceRecordSize);
    const auto t = static_cast<uint64_t>(timeStamp);
    for (int i = 0; i < 8; ++i) record[i] = static_cast<unsigned char>((t >> (8 * i)) & 0xFFu);
    PutChars(record + kTraceSourceOffset, kTraceSource,
             sizeof(kTraceSource) / sizeof(kTraceSource[0]) - 1);
    int32_t n = length < 0 ? 0 : length;
    if (n > kTraceMaxChars) n = kTraceMaxChars;
    if (text != nullptr) PutChars(record + kTraceMessageOffset, text, static_cast<size_t>(n));
}

int SendTraceRecord(const char16_t* text, int32_t length) {
    const int64_t now = CurrentClock().WallSeconds();
    EngineSystem& sys = System();
    const intptr_t h = sys.MailslotOpen(kTraceMailslot);
    if (h == -1) return 0;
    unsigned char record[kTraceRecordSize];
    BuildTraceRecord(record, now, text, length);
    uint32_t written = 0;
    const bool ok = sys.MailslotWrite(h, record, sizeof record, &written);
    sys.MailslotClose(h);
    // A short write counts as lost too.
    return ok && written == kTraceRecordSize ? 1 : 0;
}

}  // namespace hx
