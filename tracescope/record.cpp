#include "record.h"

#include <cstdio>

#include "string_table.h"

namespace tracescope {

namespace {

std::u16string ReadUnits(const uint8_t* field, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(field[2 * i] | (field[2 * i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

bool DecodeRecord(const uint8_t* data, size_t length, Record& out) {
    if (data == nullptr || length != kRecordSize) return false;
    uint64_t raw = 0;
    for (size_t i = 0; i < 8; ++i) raw |= static_cast<uint64_t>(data[kTimeOffset + i]) << (8 * i);
    out.timeStamp = static_cast<int64_t>(raw);
    out.source = ReadUnits(data + kSourceOffset, kSourceUnits);
    out.message = ReadUnits(data + kMessageOffset, kMessageUnits);
    return true;
}

CivilTime UtcCivilTime(int64_t seconds) {
    // Days to civil date after H. Hinnant's algorithm, in 64-bit throughout.
    const int64_t days = FloorDiv(seconds, 86400);
    // Not seconds - days * 86400: that product overflows for the most negative stamps.
    const int64_t secOfDay = (seconds % 86400 + 86400) % 86400;
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    CivilTime t;
    t.year = yoe + era * 400 + (m <= 2 ? 1 : 0);
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(secOfDay / 3600);
    t.minute = static_cast<int>(secOfDay / 60 % 60);
    t.second = static_cast<int>(secOfDay % 60);
    return t;
}

std::string FormatCivilTime(const CivilTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d",
                  static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string PrintableText(const std::u16string& text, bool escapeBlanks) {
    const std::string utf8 = hx::Utf16ToUtf8(text);
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F || (escapeBlanks && b == ' ')) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(b));
            out += esc;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string FormatRecordLine(const Record& record, const CivilTime& shownTime) {
    std::string line = FormatCivilTime(shownTime);
    line.push_back(' ');
    line += record.source.empty() ? std::string("-") : PrintableText(record.source, true);
    line.push_back(' ');
    line += PrintableText(record.message, false);
    return line;
}

}  // namespace tracescope
