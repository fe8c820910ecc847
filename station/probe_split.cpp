/*
 * Sorts trace lines into one byte buffer per logger. Text turns each line into a record and
 * appends it under current_, which an open line switches and later lines inherit. The mutex lets
 * RecordsOf copy a buffer while lines still arrive.
 */
#include "probe_split.h"

#include <string_view>

#include "clock.h"
#include "trace.h"

namespace station {
namespace {

// N of "<prefix>N)", or -1.
int32_t IndexAfter(std::u16string_view line, std::u16string_view prefix) {
    // "USB Open(12)" gives 12; "USB Open()" has no digit and "USB Open(12) x" has text after the
    // bracket, so both give -1.
    if (line.substr(0, prefix.size()) != prefix) return -1;
    int64_t n = 0;
    size_t i = prefix.size();
    const size_t digits = i;
    for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9' && n < INT32_MAX; ++i)
        n = n * 10 + (line[i] - u'0');
    if (i == digits || i + 1 != line.size() || line[i] != u')') return -1;
    return static_cast<int32_t>(n);
}

}  // namespace

int ProbeSplit::Text(const char16_t* text, int32_t length) {
    const std::u16string_view line(text, length > 0 ? static_cast<size_t>(length) : 0);
    unsigned char record[hx::kTraceRecordSize];
    hx::BuildTraceRecord(record, hx::CurrentClock().WallSeconds(), text, length);
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t index = IndexAfter(line, u"USB Open(");
    if (index < 0) index = IndexAfter(line, u"USB Open Error(");
    // Set before the append, so the open line itself goes to the logger it names.
    if (index >= 0) current_ = index;
    if (current_ < 0) return 1;
    std::vector<unsigned char>& out = records_[current_];
    out.insert(out.end(), record, record + sizeof record);
    return 1;
}

std::vector<unsigned char> ProbeSplit::RecordsOf(int32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = records_.find(index);
    return it == records_.end() ? std::vector<unsigned char>() : it->second;
}

}  // namespace station
