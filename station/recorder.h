// Where the records go: appended to the results file, one line each and never rewritten, and with
// --json also to standard output. Records of loggers finishing at once never mix: one line is
// written whole under a lock.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "station/record.h"

namespace station {

class Recorder {
  public:
    // echo receives each line as well (--json), may be empty.
    explicit Recorder(std::function<void(const std::string&)> echo) : echo_(std::move(echo)) {}
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the results file for appending; false when it cannot be written.
    bool Open(const std::string& path);
    // false when the line could not be written to the file (it is echoed all the same).
    bool Write(const LoggerRecord& record);

    int Updated() const;
    int Failed() const;

  private:
    std::function<void(const std::string&)> echo_;
    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    int updated_ = 0;
    int failed_ = 0;
};

}  // namespace station
