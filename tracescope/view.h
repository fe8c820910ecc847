// What the viewer prints for a stream of records, live or from a file: the plain view (a line per
// record, as received) or the decoded view (a line per exchange, and a summary per update); and
// the report page of the summaries. Portable: the platform's local time comes in as a function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/trace_items.h"
#include "formats/trace_record.h"
#include "tracescope/record.h"
#include "tracescope/session.h"

namespace tracescope {

using LocalTimeFn = bool (*)(int64_t seconds, CivilTime& out);

class TraceView {
  public:
    TraceView(bool plain, bool utc, LocalTimeFn localTime);

    void SetKitImageLength(int64_t bytes) { session_.SetKitImageLength(bytes); }
    // Keep every summary (for a report); otherwise only their lines are printed.
    void KeepSummaries() { keep_ = true; }

    // The next record and its arrival in ms since 1970 (-1 when not known).
    void Record(const hx::TraceRecord& record, int64_t ms, std::vector<std::string>* out);
    // Something wrong with the input that no record shows (a cut-off end).
    void Fault(const std::string& words, std::vector<std::string>* out);
    // The end of the input: the open update's summary.
    void Finish(std::vector<std::string>* out);

    size_t Records() const { return records_; }
    size_t UpdaterRecords() const { return updaterRecords_; }
    // Faults in the trace, and the first one's words.
    size_t Faults() const { return faults_; }
    const std::string& FirstFault() const { return firstFault_; }
    const std::vector<UpdateSummary>& Summaries() const { return summaries_; }

  private:
    std::string Civil(int64_t seconds, bool dateToo) const;
    void Emit(const std::vector<DecodedLine>& lines, std::vector<std::string>* out);
    void Summary(std::vector<std::string>* out);
    void Noted(const std::string& words);

    bool plain_;
    bool utc_;
    LocalTimeFn localTime_;
    bool keep_ = false;
    hx::TraceItemReader reader_;
    Session session_;
    size_t records_ = 0;
    size_t updaterRecords_ = 0;
    size_t faults_ = 0;
    std::string firstFault_;
    int64_t firstMs_ = -1;
    int64_t lastSeconds_ = 0;
    std::vector<UpdateSummary> summaries_;
    std::vector<DecodedLine> lines_;
};

// The report page: one self-contained HTML file (no script, no font or picture fetched from
// anywhere) with each update's summary and a timeline of its blocks. source: what the page is
// about (file names), shown in its heading.
std::string ReportHtml(const std::vector<UpdateSummary>& updates, const std::string& source);

}  // namespace tracescope
