#include "station/recorder.h"

#include "station/files.h"

namespace station {

Recorder::~Recorder() {
    if (file_ != nullptr) std::fclose(file_);
}

bool Recorder::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = OpenAppend(path);
    return file_ != nullptr;
}

bool Recorder::Write(const LoggerRecord& record) {
    const std::string line = ToJsonLine(record) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    ++(record.code == 0 ? updated_ : failed_);
    bool ok = file_ != nullptr && std::fwrite(line.data(), 1, line.size(), file_) == line.size();
    ok = ok && std::fflush(file_) == 0;
    if (echo_) echo_(line);
    return ok;
}

int Recorder::Updated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updated_;
}

int Recorder::Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

}  // namespace station
