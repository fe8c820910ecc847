#include "station/recorder.h"

#include "res/resource.h"
#include "station/display.h"

namespace station {
std::string FileFaultText(const FileError& why) {
    switch (why.fault) {
        case FileFault::NotAFile:
            return Text(IDS_STATION_NOT_A_FILE);
        case FileFault::NoAccess:
            return Text(IDS_LOCK_NO_PERMISSION);
        case FileFault::NoFolder:
            return Text(IDS_LOCK_MISSING);
        case FileFault::DiskFull:
            return Text(IDS_STATION_DISK_FULL);
        case FileFault::TooLarge:
            return Text(IDS_STATION_SIZE_LIMIT);
        case FileFault::TooManyFiles:
            return Text(IDS_TOO_MANY_FILES);
        case FileFault::NoMemory:
            return Text(IDS_NO_MEMORY);
        case FileFault::Busy:
            return Text(IDS_STATION_FILE_BUSY);
        case FileFault::Io:
            return Text(IDS_STATION_IO_ERROR);
        case FileFault::None:
        case FileFault::Other:
            break;
    }
    return Text(IDS_LOCK_OTHER) + "(code=" + std::to_string(why.error) + ")";
}

Recorder::~Recorder() {
    CloseResults(file_);
}

void Recorder::TellTorn() {
    if (toldTorn_) return;
    toldTorn_ = true;
    if (alert_) alert_(Format(IDS_STATION_TORN_FOUND, {path_}));
}

bool Recorder::Open(const std::string& path, FileError* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    file_ = OpenResults(path, why);
    if (file_ == -1) return false;
    if (ResultsEndTorn(file_)) TellTorn();
    return true;
}

bool Recorder::Write(const LoggerRecord& record) {
    const std::string line = ToJsonLine(record);
    std::lock_guard<std::mutex> lock(mutex_);
    if (record.code == 0) ++updated_;
    bool torn = false;
    FileError why;
    const bool ok = file_ == -1 || AppendResult(file_, line + "\n", &torn, &why);
    if (torn) TellTorn();
    if (echo_) echo_(line + "\n");
    if (ok) return true;
    if (!broken_) {
        broken_ = true;
        const std::string text = Format(IDS_STATION_RECORD_LOST, {path_, FileFaultText(why)});
        if (alert_) alert_(text);
        if (echo_) echo_(ErrorJsonLine("results-not-written", text) + "\n");
    }
    // Whole, so it can be added to the file by hand.
    if (alert_) alert_(line);
    return false;
}

int Recorder::Updated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updated_;
}

bool Recorder::Broken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
}

}  // namespace station
