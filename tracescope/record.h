// How the viewer turns a trace record (formats/trace_record.h) into a line of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "formats/trace_record.h"

namespace tracescope {

// A calendar date and time of day, already in the zone the caller wants shown.
struct CivilTime {
    int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The UTC calendar time of a count of seconds since 1970-01-01 00:00:00 UTC (proleptic Gregorian).
CivilTime UtcCivilTime(int64_t seconds);

// The calendar time a broken-down time of the C library holds.
CivilTime CivilTimeOf(const std::tm& tm);

// "YYYY-MM-DD HH:MM:SS".
std::string FormatCivilTime(const CivilTime& t);

// UTF-8 of a record text, safe to print on one line: control characters (C0, DEL and the C1
// controls U+0080..U+009F) become escapes (\n, \r, \t, otherwise \xNN with NN the code point);
// blanks become \x20 as well when escapeBlanks is set.
std::string PrintableText(const std::u16string& text, bool escapeBlanks);

// Bytes from outside (a path, an argument) made safe to print likewise: valid UTF-8 stays as it
// is except for control characters; a byte that is not part of valid UTF-8 becomes \xNN.
std::string PrintableBytes(std::string_view bytes);

// One output line, without its line end: "<time> <source> <message>". The source has no blanks
// (they are escaped); an empty source is shown as "-". The message is the rest of the line.
std::string FormatRecordLine(const hx::TraceRecord& record, const CivilTime& shownTime);

}  // namespace tracescope
