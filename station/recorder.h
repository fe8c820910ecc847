// Where the records go: appended to the results file, one line each and never rewritten, and with
// --json also to standard output. Records of loggers finishing at once never mix: one line is
// written whole under a lock. A record that cannot be kept is never lost without a word: the
// station is told at once (Broken()), and the record goes whole to the error stream.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "station/files.h"
#include "station/record.h"

namespace station {

class Recorder {
  public:
    using Out = std::function<void(const std::string&)>;
    // echo receives each line as well (--json), and the error object when one is not kept;
    // alert takes lines for the error stream. Either may be empty.
    explicit Recorder(Out echo, Out alert = {})
        : echo_(std::move(echo)), alert_(std::move(alert)) {}
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the results file for appending; false with *why when it cannot be written. A file
    // that ends in a torn line is told of here, once.
    bool Open(const std::string& path, FileError* why);
    // false when the line could not be written to the file (it is echoed all the same). Before
    // Open, lines go to echo alone.
    bool Write(const LoggerRecord& record);

    // Records of updated loggers written so far.
    int Updated() const;
    // A record could not be kept: start no further logger.
    bool Broken() const;

  private:
    void TellTorn();

    Out echo_;
    Out alert_;
    mutable std::mutex mutex_;
    std::string path_;
    intptr_t file_ = -1;
    bool toldTorn_ = false;
    bool broken_ = false;
    int updated_ = 0;
};

// The words for what kept a file from being written ("disk full", ...).
std::string FileFaultText(const FileError& why);

}  // namespace station
