// The results file on POSIX: what keeps no record is refused without waiting, and a record that
// does not fit (a full file system, the file size limit) is taken back whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "station/files.h"
#include "station/recorder.h"
#include "tests/engine/posix/in_child.h"
#include "tests/engine/posix/runtime_dir.h"
#include "tests/station/file_text.h"

namespace {

using station::FileError;
using station::FileFault;

using hxtest::Contents;
using hxtest::Put;

TEST(ResultsFilePosix, WhatKeepsNoRecordIsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string lonely = dir.path() + "/lonely";
    const std::string withReader = dir.path() + "/read";
    ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(withReader.c_str(), 0600), 0);
    const int reader = open(withReader.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const char* const paths[] = {lonely.c_str(), withReader.c_str(), "/dev/null",
                                 "/dev/full",    "/proc/self/comm",  "/proc/self/status"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // A call that waited would hold the child: the limit fails the case instead.
        const int fault = InChild(
            [path] {
                FileError why;
                if (station::OpenResults(path, &why) != -1) return 99;
                return static_cast<int>(why.fault);
            },
            10);
        EXPECT_EQ(fault, static_cast<int>(FileFault::NotAFile));
    }
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing went into it
    close(reader);
}

// The limit leaves room for a record of 60 bytes: one of 300 is taken back, then the 60 fit.
TEST(ResultsFilePosix, ARecordPastTheSizeLimitIsTakenBackWhole) {
    TempDir dir;
    const std::string path = dir.path() + "/r.jsonl";
    const std::string before = "{\"x\":1}\n";
    Put(path, before);
    const std::string small = std::string(59, 's') + "\n";
    const std::string large = std::string(299, 'l') + "\n";
    const int result = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before.size() + 60, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        FileError why;
        const intptr_t h = station::OpenResults(path, &why);
        if (h == -1) return 2;
        bool torn = false;
        if (station::AppendResult(h, large, &torn, &why)) return 3;
        if (why.fault != FileFault::TooLarge) return 4;
        if (!station::AppendResult(h, small, &torn, &why) || torn) return 5;
        if (station::AppendResult(h, small, &torn, &why)) return 6;
        station::CloseResults(h);
        // Now full: refused at the start, before anything is touched.
        if (station::OpenResults(path, &why) != -1 || why.fault != FileFault::TooLarge) return 7;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents(path), before + small);
}

// The first record fits, the second does not: it is said once, the record goes whole to the
// error stream, --json gets the error object, and the recorder stops the run.
TEST(ResultsFilePosix, ARecordNotKeptIsToldAndGoesWholeToTheErrorStream) {
    TempDir dir;
    const std::string path = dir.path() + "/r.jsonl";
    station::LoggerRecord a;
    a.device = "a";
    station::LoggerRecord b = a;
    b.device = "b";
    const std::string lineA = station::ToJsonLine(a);
    const std::string lineB = station::ToJsonLine(b);
    const int result = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{lineA.size() + 10, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        std::vector<std::string> echoed;
        std::vector<std::string> alerts;
        station::Recorder recorder([&](const std::string& t) { echoed.push_back(t); },
                                   [&](const std::string& t) { alerts.push_back(t); });
        FileError why;
        if (!recorder.Open(path, &why)) return 2;
        if (!recorder.Write(a) || recorder.Broken()) return 3;
        if (recorder.Write(b) || !recorder.Broken()) return 4;
        if (recorder.Write(b)) return 5;  // still not kept, and said only once
        if (alerts.size() != 3 || alerts[1] != lineB || alerts[2] != lineB) return 6;
        if (alerts[0].find(path) == std::string::npos) return 7;
        if (echoed.size() != 4 || echoed[1] != lineB + "\n" || echoed[3] != lineB + "\n") return 8;
        if (echoed[2].rfind("{\"error\":\"results-not-written\",\"message\":", 0) != 0) return 9;
        return recorder.Updated() == 3 ? 0 : 10;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents(path), lineA + "\n");
}

TEST(ResultsFilePosix, ARecordOnAFullFileSystemIsTakenBackWhole) {
    TempDir dir;
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=8k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    const std::string path = dir.path() + "/r.jsonl";
    // One page for the results file with room for 96 bytes, the other page taken.
    const std::string before(4000, 'b');
    Put(path, before + "\n");
    {
        std::ofstream filler(dir.path() + "/filler", std::ios::binary);
        const std::string block(512, '\0');
        while (filler.write(block.data(), block.size())) {
        }
    }
    FileError why;
    const intptr_t h = station::OpenResults(path, &why);
    ASSERT_NE(h, -1);
    bool torn = false;
    EXPECT_FALSE(station::AppendResult(h, std::string(199, 'l') + "\n", &torn, &why));
    EXPECT_EQ(why.fault, FileFault::DiskFull);
    EXPECT_TRUE(station::AppendResult(h, std::string(49, 's') + "\n", &torn, &why));
    station::CloseResults(h);
    EXPECT_EQ(Contents(path), before + "\n" + std::string(49, 's') + "\n");
    EXPECT_EQ(umount(dir.path().c_str()), 0);
}

}  // namespace
