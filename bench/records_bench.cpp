// What keeping the station's records safe costs: one record appended whole under the file lock
// and flushed to the disk, against the same line appended with a plain write left to the cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "station/files.h"
#include "station/record.h"

namespace {

std::string RecordLine() {
    station::LoggerRecord r;
    r.startSeconds = r.endSeconds = 1798000000;
    r.device = "/run/hxlinkkit/{483828F9-87D8-4176-86A1-897A4A532105}/logger-07";
    r.flavour = 1;
    r.model = 26;
    r.key = "updated";
    r.message = "アップデート成功";
    r.blocks = r.total = 256;
    r.ms = 27000;
    r.sha256 = std::string(64, 'a');
    r.version = "1.02";
    return station::ToJsonLine(r) + "\n";
}

// A results file in the folder benchmarks write to (TMPDIR, else /var/tmp: a disk, not memory).
std::string ResultsPath() {
    const char* dir = getenv("TMPDIR");
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/var/tmp") + "/hx-bench-results-" +
           std::to_string(getpid()) + ".jsonl";
}

void BM_RecordFlushedToDisk(benchmark::State& state) {
    const std::string path = ResultsPath();
    const std::string line = RecordLine();
    station::FileError why;
    const intptr_t h = station::OpenResults(path, &why);
    if (h == -1) {
        state.SkipWithError("cannot open a results file");
        return;
    }
    bool torn = false;
    for (auto _ : state) {
        if (!station::AppendResult(h, line, &torn, &why)) state.SkipWithError("append failed");
    }
    station::CloseResults(h);
    unlink(path.c_str());
}
BENCHMARK(BM_RecordFlushedToDisk)->Unit(benchmark::kMicrosecond);

void BM_RecordLeftToTheCache(benchmark::State& state) {
    const std::string path = ResultsPath();
    const std::string line = RecordLine();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError("cannot open a results file");
        return;
    }
    for (auto _ : state) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            state.SkipWithError("write failed");
    }
    close(fd);
    unlink(path.c_str());
}
BENCHMARK(BM_RecordLeftToTheCache)->Unit(benchmark::kMicrosecond);

}  // namespace
