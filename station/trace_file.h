// One logger's trace records in a file of their own, in the viewer's raw format: each line one
// 296-byte record, stamped with the calendar time.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sinks.h"

namespace station {

class TraceFile final : public hx::TraceSink {
  public:
    TraceFile() = default;
    ~TraceFile() override { Close(); }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Creates path (never an existing file); false when it cannot.
    bool Create(const std::string& path);
    // false once a record could not be written; none is written after it.
    bool Close();

    // Records made earlier (the logger's probe), as they are.
    void Put(const std::vector<unsigned char>& records);

    bool On() const override { return file_ != nullptr; }
    int Text(const char16_t* text, int32_t length) override;

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// The record's trace for a file that could not be written whole: its name and which way, so that
// nobody takes it for the logger's whole trace.
std::string TraceNotWhole(const std::string& name, bool made);
// The line naming a trace that could not be written whole, with its logger's port.
std::string TraceCutText(const std::string& port, const std::string& name);

// Trace records held in memory, as the file holds them: a logger's probe exchange, until its
// trace file exists.
class TraceRecords final : public hx::TraceSink {
  public:
    int Text(const char16_t* text, int32_t length) override;
    const std::vector<unsigned char>& Records() const { return records_; }

  private:
    std::vector<unsigned char> records_;
};

// A sink that takes nothing.
class NoTrace final : public hx::TraceSink {
  public:
    bool On() const override { return false; }
    int Text(const char16_t*, int32_t) override { return 0; }
};

}  // namespace station
