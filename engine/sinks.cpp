#include "engine/sinks.h"

namespace hx {

int TraceTo(TraceSink& sink, const std::u16string& text) {
    return sink.Text(text.data(), static_cast<int32_t>(text.size()));
}

int TraceHexTo(TraceSink& sink, const unsigned char* data, int32_t count) {
    if (!sink.On()) return 1;
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string line;
    line.reserve(48);
    int counter = 1;
    if (data == nullptr) count = 0;
    for (int32_t i = 0; i < count; ++i) {
        line += kDigits[data[i] >> 4];
        line += kDigits[data[i] & 0x0F];
        line += u' ';
        // The count starts at 1, so the sixteenth byte makes it 17 and sends 48 characters.
        if (++counter > 16) {
            TraceTo(sink, line);
            line.clear();
            counter = 1;
        }
    }
    return TraceTo(sink, line);
}

}  // namespace hx
