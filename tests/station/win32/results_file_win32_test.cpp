// The results file on Windows: a device or a named pipe keeps no record and is refused, and a
// pipe's server never sees the station connect.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "station/files.h"

namespace {

using station::FileError;
using station::FileFault;

TEST(ResultsFileWin32, DevicesAndPipesAreRefused) {
    const std::string name = "hx-station-results-" + std::to_string(GetCurrentProcessId());
    const std::wstring wide(name.begin(), name.end());
    const HANDLE server = CreateNamedPipeW((L"\\\\.\\pipe\\" + wide).c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const std::string& path : {"\\\\.\\pipe\\" + name, "//./pipe/" + name, std::string("NUL"),
                                    std::string("nul"), std::string("\\\\.\\NUL")}) {
        SCOPED_TRACE(path);
        FileError why;
        EXPECT_EQ(station::OpenResults(path, &why), -1);
        EXPECT_EQ(why.fault, FileFault::NotAFile);
    }
    FileError why;
    EXPECT_EQ(station::OpenResults("CON", &why), -1);
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
    CloseHandle(server);
}

}  // namespace
