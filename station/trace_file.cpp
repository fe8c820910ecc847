#include "station/trace_file.h"

#include "engine/trace.h"
#include "link/clock.h"
#include "res/resource.h"
#include "station/display.h"
#include "station/files.h"

namespace station {

bool TraceFile::Create(const std::string& path) {
    Close();
    failed_ = false;
    file_ = OpenNewFile(path);
    return file_ != nullptr;
}

bool TraceFile::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) return !failed_;
    // fclose writes out what is still buffered, so a full disk may show up only here.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

void TraceFile::Put(const std::vector<unsigned char>& records) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr || failed_ || records.empty()) return;
    if (std::fwrite(records.data(), 1, records.size(), file_) != records.size()) failed_ = true;
}

int TraceFile::Text(const char16_t* text, int32_t length) {
    unsigned char record[hx::kTraceRecordSize];
    hx::BuildTraceRecord(record, hx::CurrentClock().WallSeconds(), text, length);
    std::lock_guard<std::mutex> lock(mutex_);
    // A record left out in the middle would make a trace that lies: it ends at the first gap.
    if (file_ == nullptr || failed_) return 0;
    if (std::fwrite(record, 1, sizeof record, file_) != sizeof record) {
        failed_ = true;
        return 0;
    }
    return 1;
}

std::string TraceNotWhole(const std::string& name, bool made) {
    return name + (made ? " (incomplete)" : " (not written)");
}

std::string TraceCutText(const std::string& port, const std::string& name) {
    return Format(IDS_STATION_TRACE_CUT, {port, name});
}

int TraceRecords::Text(const char16_t* text, int32_t length) {
    unsigned char record[hx::kTraceRecordSize];
    hx::BuildTraceRecord(record, hx::CurrentClock().WallSeconds(), text, length);
    records_.insert(records_.end(), record, record + sizeof record);
    return 1;
}

}  // namespace station
