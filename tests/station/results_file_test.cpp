// The results file on the platform's own files: records land as whole lines after what the file
// held, a torn last line is closed off first and told of once, and a folder is no results file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "res/resource.h"
#include "res/string_table.h"
#include "station/files.h"
#include "station/recorder.h"
#include "tests/station/file_text.h"

namespace {

using station::FileError;
using station::FileFault;

using hxtest::Contents;
using hxtest::Put;

std::string TornPrefix() {
    const std::string text = hx::Utf16ToUtf8(hx::TableString(IDS_STATION_TORN_FOUND));
    return text.substr(0, text.find("%s"));
}

station::LoggerRecord Record(const std::string& device) {
    station::LoggerRecord r;
    r.device = device;
    r.key = "updated";
    return r;
}

TEST(ResultsFile, RecordsAreWholeLinesAfterWhatTheFileHeld) {
    struct Case {
        const char* name;
        bool exists;
        std::string before;
        bool torn;
    };
    const Case cases[] = {
        {"missing", false, "", false},
        {"empty", true, "", false},
        {"whole lines", true, "{\"x\":1}\n{\"x\":2}\n", false},
        {"a torn record", true, "{\"x\":1}\n{\"start\":\"2027-01-0", true},
        {"one torn line alone", true, "{", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Of this process alone: other builds' tests may run beside it.
        const std::string path =
            station::JoinFile(::testing::TempDir(),
                              "results-test-" + std::to_string(std::random_device{}()) + ".jsonl");
        station::RemoveFile(path);
        if (c.exists) Put(path, c.before);
        std::vector<std::string> alerts;
        {
            station::Recorder recorder({}, [&](const std::string& t) { alerts.push_back(t); });
            FileError why;
            ASSERT_TRUE(recorder.Open(path, &why)) << static_cast<int>(why.fault);
            EXPECT_TRUE(recorder.Write(Record("a")));
            EXPECT_TRUE(recorder.Write(Record("b")));
            EXPECT_FALSE(recorder.Broken());
        }
        const std::string want = c.before + (c.torn ? "\n" : "") +
                                 station::ToJsonLine(Record("a")) + "\n" +
                                 station::ToJsonLine(Record("b")) + "\n";
        EXPECT_EQ(Contents(path), want);
        ASSERT_EQ(alerts.size(), c.torn ? 1u : 0u);
        if (c.torn) {
            EXPECT_EQ(alerts[0], TornPrefix() + path);
        }
        station::RemoveFile(path);
    }
}

TEST(ResultsFile, AFolderIsNoResultsFile) {
    FileError why;
    EXPECT_EQ(station::OpenResults(::testing::TempDir(), &why), -1);
    EXPECT_EQ(why.fault, FileFault::NotAFile);
}

}  // namespace
