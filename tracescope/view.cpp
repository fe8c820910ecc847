#include "tracescope/view.h"

#include <cstdio>
#include <utility>

namespace tracescope {

TraceView::TraceView(bool plain, bool utc, LocalTimeFn localTime)
    : plain_(plain), utc_(utc), localTime_(localTime) {}

std::string TraceView::Civil(int64_t seconds, bool dateToo) const {
    CivilTime t;
    if (utc_ || localTime_ == nullptr || !localTime_(seconds, t)) t = UtcCivilTime(seconds);
    const std::string text = FormatCivilTime(t);
    return dateToo ? text : text.substr(text.size() - 8);
}

void TraceView::Noted(const std::string& words) {
    if (faults_++ == 0) firstFault_ = words;
}

void TraceView::Emit(const std::vector<DecodedLine>& lines, std::vector<std::string>* out) {
    for (const DecodedLine& l : lines) {
        char ms[32];
        if (l.ms >= 0 && firstMs_ >= 0) {
            std::snprintf(ms, sizeof ms, "%9lld ms", static_cast<long long>(l.ms - firstMs_));
        } else {
            std::snprintf(ms, sizeof ms, "%9s ms", "-");
        }
        out->push_back(std::string(ms) + " " + Civil(l.seconds, false) + " " + l.text);
    }
}

void TraceView::Summary(std::vector<std::string>* out) {
    UpdateSummary s = session_.TakeSummary();
    for (std::string& line : SummaryLines(s)) out->push_back(std::move(line));
    if (keep_) summaries_.push_back(std::move(s));
}

void TraceView::Record(const hx::TraceRecord& record, int64_t ms, std::vector<std::string>* out) {
    ++records_;
    lastSeconds_ = record.timeStamp;
    if (plain_) {
        // As received: every record, whoever sent it; faults are still counted.
        if (record.source == hx::kTraceSource) ++updaterRecords_;
        out->push_back(FormatRecordLine(record, [&] {
            CivilTime t;
            if (utc_ || localTime_ == nullptr || !localTime_(record.timeStamp, t)) {
                t = UtcCivilTime(record.timeStamp);
            }
            return t;
        }()));
        hx::TraceItem item;
        hx::TraceFault fault;
        reader_.Take(record, &item, &fault);
        if (fault.kind != hx::TraceFault::Kind::None) Noted(fault.words);
        return;
    }
    if (firstMs_ < 0 && ms >= 0) firstMs_ = ms;
    lines_.clear();
    hx::TraceItem item;
    hx::TraceFault fault;
    const bool got = reader_.Take(record, &item, &fault);
    bool ended = false;
    if (fault.kind == hx::TraceFault::Kind::ForeignSource) {
        Noted(fault.words);
        session_.Foreign(record, reader_.Records(), ms, &lines_);
    } else {
        ++updaterRecords_;
        if (fault.kind != hx::TraceFault::Kind::None) {
            Noted(fault.words);
            session_.Fault(fault.words, ms, record.timeStamp, &lines_);
        }
        if (got) ended = session_.Take(item, ms, &lines_);
    }
    Emit(lines_, out);
    if (ended) Summary(out);
}

void TraceView::Fault(const std::string& words, std::vector<std::string>* out) {
    Noted(words);
    if (plain_) return;
    lines_.clear();
    session_.Fault(words, -1, lastSeconds_, &lines_);
    Emit(lines_, out);
}

void TraceView::Finish(std::vector<std::string>* out) {
    hx::TraceFault fault;
    if (!reader_.Finish(&fault)) Fault(fault.words, out);
    if (plain_) return;
    lines_.clear();
    const bool open = session_.Finish(&lines_);
    Emit(lines_, out);
    if (open) Summary(out);
}

}  // namespace tracescope
