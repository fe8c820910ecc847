/*
 * Turns a stream of trace records into lines of text, and summaries of updates into an HTML page.
 * In the decoded view a record goes through reader_, which may yield an item, a fault or both;
 * session_ turns these into lines, Emit puts the times before them, and Summary follows when an
 * update ends. The plain view prints the record itself and feeds reader_ for the fault count.
 * Records must come in order with Finish last, since reader_ and session_ carry state between
 * calls. ReportHtml needs summaries, which are kept once KeepSummaries has been called.
 */
#include "tracescope/view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tracescope {

TraceView::TraceView(bool plain, bool utc, LocalTimeFn localTime)
    : plain_(plain), utc_(utc), localTime_(localTime) {}

// UTC is used when asked for, and also when there is no local time function or it fails, so a time
// is printed in each case. The short form cuts off the last eight characters, the width of
// 12:34:56; a text shorter than that would make substr throw.
std::string TraceView::Civil(int64_t seconds, bool dateToo) const {
    CivilTime t;
    if (utc_ || localTime_ == nullptr || !localTime_(seconds, t)) t = UtcCivilTime(seconds);
    const std::string text = FormatCivilTime(t);
    return dateToo ? text : text.substr(text.size() - 8);
}

void TraceView::Noted(const std::string& words) {
    // The old count is tested, so just the first fault's words are stored; later ones raise the
    // count alone.
    if (faults_++ == 0) firstFault_ = words;
}

void TraceView::Emit(const std::vector<DecodedLine>& lines, std::vector<std::string>* out) {
    for (const DecodedLine& l : lines) {
        char ms[32];
        // Times are relative to the first known arrival: with firstMs_ 1000, a line at 3500 prints
        // 2500 ms. Without a known time a dash fills the same nine columns, so the texts stay
        // aligned.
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
    // The lines are made before s is moved into summaries_; the other order would print a
    // moved-from summary.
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
        // The item is dropped here, but the reader still has to see the record: its faults, and
        // the check in Finish, depend on what it has taken so far.
        hx::TraceItem item;
        hx::TraceFault fault;
        reader_.Take(record, &item, &fault);
        if (fault.kind != hx::TraceFault::Kind::None) Noted(fault.words);
        return;
    }
    // Set before Emit runs, so the first record with a known arrival is itself shown at 0 ms.
    if (firstMs_ < 0 && ms >= 0) firstMs_ = ms;
    // lines_ is a buffer reused between calls. Fault and Take below may both add to it for one
    // record, so it is emptied here and not between them.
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
        // Not an else of the fault above: a record can be faulty and still complete an item. The
        // fault's line then comes before the item's.
        if (got) ended = session_.Take(item, ms, &lines_);
    }
    Emit(lines_, out);
    // After Emit, so that the line that ended the update is printed above its summary.
    if (ended) Summary(out);
}

void TraceView::Fault(const std::string& words, std::vector<std::string>* out) {
    Noted(words);
    if (plain_) return;
    lines_.clear();
    // No record belongs to this fault, so its arrival is passed as unknown (-1) and its clock time
    // is that of the last record, or 0 when none has come.
    session_.Fault(words, -1, lastSeconds_, &lines_);
    Emit(lines_, out);
}

void TraceView::Finish(std::vector<std::string>* out) {
    hx::TraceFault fault;
    // The reader is closed first: a fault it reports must still reach the session while the update
    // is open, to be part of its summary. Fault uses lines_ too, hence the clear further down.
    if (!reader_.Finish(&fault)) Fault(fault.words, out);
    if (plain_) return;
    lines_.clear();
    const bool open = session_.Finish(&lines_);
    Emit(lines_, out);
    if (open) Summary(out);
}

// The report page.
namespace {

// The marks' colours: the tests look for the failing block's.
constexpr char kAcked[] = "#2e7d32";
constexpr char kSlow[] = "#ef8f00";
constexpr char kFailed[] = "#d40000";
// The drawing's sizes in pixels. The axis runs from x 60 to 940, which leaves 880 for the whole
// update; y grows downwards, so bars are placed by subtracting their height from kAxis.
constexpr int kWidth = 1000;
constexpr int kLeft = 60;
constexpr int kRight = 60;
constexpr int kHeight = 220;
constexpr int kAxis = 170;  // the time axis's y
// An exchange this much beyond the protocol's pause counts as slow.
constexpr int64_t kSlowMs = 10;

// Goes through the text once, so the ampersands it adds are not escaped again. Bytes of multi-byte
// UTF-8 characters match no case and pass unchanged.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The blocks of one update on a time axis: a bar per block from its command to its answer,
// its height the exchange's time; the slowest stand out, the failing one is red.
std::string Timeline(const UpdateSummary& s) {
    if (s.times.empty()) return "<p>No block exchange in this update.</p>\n";
    // Both start at 1 because they are divisors below: an update whose times are all 0 must not
    // divide by zero.
    int64_t end = 1;
    int64_t longest = 1;
    for (const BlockTime& t : s.times) {
        end = std::max(end, t.start + t.ms);
        // Block 0 is left out here, so its long wait does not set the height scale; if it is the
        // sole block, longest stays 1.
        if (t.block != 0) longest = std::max(longest, t.ms);
    }
    // The few exchanges that took longest beyond the protocol's pause.
    std::vector<const BlockTime*> slow;
    for (const BlockTime& t : s.times) {
        // Measured beyond the block's own pause: with a pause of 20 ms, 30 ms is slow and 29 ms is
        // not. The pointers refer into s.times, which must not change while slow is in use.
        if (t.ms - ProtocolPauseMs(t.block) >= kSlowMs) slow.push_back(&t);
    }
    // Largest excess first, so the cut to five drops the least slow ones.
    std::sort(slow.begin(), slow.end(), [](const BlockTime* a, const BlockTime* b) {
        return a->ms - ProtocolPauseMs(a->block) > b->ms - ProtocolPauseMs(b->block);
    });
    if (slow.size() > 5) slow.resize(5);
    // Pixels per millisecond: an update of 4400 ms gives 880 / 4400 = 0.2, so a block starting at
    // 1000 ms is drawn at x = 60 + 200 = 260.
    const double scale = static_cast<double>(kWidth - kLeft - kRight) / static_cast<double>(end);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
                      "\" role=\"img\" aria-label=\"timeline of update " +
                      std::to_string(s.number) + "\">\n";
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kAxis) + "\" x2=\"" +
           std::to_string(kWidth - kRight) + "\" y2=\"" + std::to_string(kAxis) +
           "\" stroke=\"#444\"/>\n";
    // Five labels, at the quarters of the time. The number is an integer division and is cut, not
    // rounded: an end of 10 ms gives 0, 2, 5, 7 and 10.
    for (int k = 0; k <= 4; ++k) {
        const double x = kLeft + scale * static_cast<double>(end) * k / 4;
        svg += "<text x=\"" + Num(x) + "\" y=\"" + std::to_string(kAxis + 18) +
               "\" font-size=\"11\" text-anchor=\"middle\">" + std::to_string(end * k / 4) +
               " ms</text>\n";
    }
    for (const BlockTime& t : s.times) {
        const bool failed = s.stoppedAt >= 0 && t.block == s.stoppedAt;
        // Found by address, so t must stay a reference into s.times; a copy would match nothing.
        const bool isSlow = std::find(slow.begin(), slow.end(), &t) != slow.end();
        const double x = kLeft + scale * static_cast<double>(t.start);
        const double w = 3.0;
        // Block 0 waits 2 s by design: its height is capped so the others stay readable.
        const double h =
            8 + 120.0 * static_cast<double>(std::min(t.ms, longest)) / static_cast<double>(longest);
        // With a longest of 50 ms, a 25 ms exchange is 8 + 60 = 68 high. One of 5 ms would be 20,
        // but is raised to 30 if it failed.
        const double shown = failed ? std::max(h, 30.0) : h;  // the failure stands out
        const char* colour = failed ? kFailed : isSlow ? kSlow : kAcked;
        svg += "<rect" + std::string(failed ? " id=\"failed-block\"" : "") + " x=\"" + Num(x) +
               "\" y=\"" + Num(kAxis - shown) + "\" width=\"" + Num(w) + "\" height=\"" +
               Num(shown) + "\" fill=\"" + colour + "\"><title>block " + std::to_string(t.block) +
               ": " + std::to_string(t.ms) + " ms</title></rect>\n";
        if (failed || isSlow) {
            // Beyond x 700 the label ends at the bar instead of starting there, so it does not run
            // off the right edge.
            const bool right = x > kWidth * 0.7;
            svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(kAxis - shown - 4) +
                   "\" font-size=\"11\"" + (right ? " text-anchor=\"end\"" : "") + ">" +
                   (failed ? "failed: " : "") + "block " + std::to_string(t.block) + " " +
                   std::to_string(t.ms) + " ms</text>\n";
        }
    }
    // A failing exchange without an answer still has its mark.
    const bool failedShown = std::any_of(
        s.times.begin(), s.times.end(), [&](const BlockTime& t) { return t.block == s.stoppedAt; });
    // With no recorded time there is no place on the axis for it, so the mark stands at the right
    // end, 8 wide and 40 high; its position and height tell no time.
    if (s.stoppedAt >= 0 && !failedShown) {
        svg += "<rect id=\"failed-block\" x=\"" + std::to_string(kWidth - kRight - 8) + "\" y=\"" +
               std::to_string(kAxis - 40) + "\" width=\"8\" height=\"40\" fill=\"" + kFailed +
               "\"><title>block " + std::to_string(s.stoppedAt) +
               ": failed</title></rect>\n<text x=\"" + std::to_string(kWidth - kRight - 8) +
               "\" y=\"" + std::to_string(kAxis - 44) +
               "\" font-size=\"11\" text-anchor=\"end\">failed: block " +
               std::to_string(s.stoppedAt) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace

// Text from outside (source names, summary lines) goes through Escaped. Timeline's result is added
// as it is, since it is markup already and holds numbers and fixed words.
std::string ReportHtml(const std::vector<UpdateSummary>& updates, const std::string& source) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>TraceScope report: " +
        Escaped(source) +
        "</title>\n<style>\n"
        "body{font-family:sans-serif;margin:24px;color:#222;background:#fff}\n"
        "h1{font-size:20px}h2{font-size:16px;margin-top:28px}\n"
        "ul.summary{font-family:monospace;font-size:13px;list-style:none;padding:0}\n"
        ".legend span{display:inline-block;width:12px;height:12px;margin:0 4px 0 12px}\n"
        "</style>\n</head>\n<body>\n<h1>TraceScope report: " +
        Escaped(source) + "</h1>\n";
    html += "<p class=\"legend\"><span style=\"background:" + std::string(kAcked) +
            "\"></span>a block's exchange (height: its time)<span style=\"background:" + kSlow +
            "\"></span>slowest beyond the protocol's pause<span style=\"background:" + kFailed +
            "\"></span>the block that failed</p>\n";
    if (updates.empty()) html += "<p>The trace holds no update.</p>\n";
    for (const UpdateSummary& s : updates) {
        html += "<h2>Update " + std::to_string(s.number) +
                (s.source.empty() ? std::string() : " of " + Escaped(s.source)) +
                "</h2>\n<ul class=\"summary\">\n";
        for (const std::string& line : SummaryLines(s)) {
            // rfind from position 0 tests just the start of the line. Such lines are skipped
            // because the h2 above already heads the update.
            if (line.rfind("== ", 0) == 0) continue;
            html += "<li>" + Escaped(line) + "</li>\n";
        }
        html += "</ul>\n" + Timeline(s);
    }
    html += "</body>\n</html>\n";
    return html;
}

}  // namespace tracescope
