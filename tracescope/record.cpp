/*
 * Turns trace records, and bytes from outside, into text that stays on one output line.
 * FormatRecordLine joins the time from FormatCivilTime with the source and the message, which both
 * pass through PrintableText. PrintableText converts UTF-16 to UTF-8 and leaves the control
 * characters to PrintableBytes, which walks its input one well-formed sequence at a time.
 * UtcCivilTime and CivilTimeOf are two ways to fill the CivilTime to show. The functions share no
 * state and need no order of calls.
 */
#include "tracescope/record.h"

#include <cstdio>

#include "res/string_table.h"

namespace tracescope {

namespace {

// Length of the well-formed UTF-8 sequence at bytes[i]; 0 when there is none.
size_t Utf8SequenceLength(std::string_view bytes, size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as none; the check also keeps the loop
    // below within bytes.
    if (i + length > bytes.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        // Only the second byte can have a narrowed range. E0 80 80 gives 0, because 0x80 lies
        // below the limit 0xA0 that E0 sets.
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

// C++ division rounds toward zero, so the quotient drops by one when there is a remainder and the
// signs differ: FloorDiv(-1, 86400) starts at 0 and gives -1, the day before 1970-01-01.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

CivilTime CivilTimeOf(const std::tm& tm) {
    CivilTime t;
    t.year = static_cast<int64_t>(tm.tm_year) + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

CivilTime UtcCivilTime(int64_t seconds) {
    // Days to civil date after H. Hinnant's algorithm, in 64-bit throughout.
    const int64_t days = FloorDiv(seconds, 86400);
    // Not seconds - days * 86400: that product overflows for the most negative stamps.
    const int64_t secOfDay = (seconds % 86400 + 86400) % 86400;
    // Days now count from 0000-03-01, which puts a leap day last in its year; January and February
    // therefore get one year added below. For seconds = 0, z = 719468, era = 4, doe = 135080, yoe
    // = 369, doy = 306 and mp = 10, which gives day 1, month 1, year 369 + 1600 + 1 = 1970.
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
    if (!escapeBlanks) return PrintableBytes(utf8);
    std::string out;
    // Blanks are replaced after the other escapes, none of which contains a blank.
    for (const char c : PrintableBytes(utf8)) {
        if (c == ' ') {
            out += "\\x20";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string PrintableBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto escape = [&out](unsigned value) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02x", value);
        out += esc;
    };
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // A length of 2 or more guarantees that bytes[i + 1] exists, which the C1 test below
        // relies on. C2 9B becomes \x9b.
        const size_t length = Utf8SequenceLength(bytes, i);
        if (length == 0) {
            escape(b);  // not UTF-8: a lone byte such as 0x9B is a control to some terminals
            ++i;
        } else if (b == '\n') {
            out += "\\n";
            ++i;
        } else if (b == '\r') {
            out += "\\r";
            ++i;
        } else if (b == '\t') {
            out += "\\t";
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            escape(b);
            ++i;
        } else if (b == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls (U+009B starts an escape sequence as ESC [ does).
            escape(static_cast<unsigned char>(bytes[i + 1]));
            i += 2;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string FormatRecordLine(const hx::TraceRecord& record, const CivilTime& shownTime) {
    std::string line = FormatCivilTime(shownTime);
    line.push_back(' ');
    line += record.source.empty() ? std::string("-") : PrintableText(record.source, true);
    line.push_back(' ');
    line += PrintableText(record.message, false);
    return line;
}

}  // namespace tracescope
