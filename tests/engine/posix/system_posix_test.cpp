// The engine's POSIX system layer against real files (the mailslot client: mailslot_posix_test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/posix/names.h"
#include "engine/system.h"
#include "engine/trace.h"
#include "link/clock.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "tests/engine/posix/in_child.h"
#include "tests/engine/posix/runtime_dir.h"

namespace {

// Test paths are written as UTF-8 and handed to the engine as UTF-16, so this suits names that are
// valid UTF-8; a name with other bytes goes through hx::NameFromBytes instead, as in
// FolderNamesThatAreNotUtf8.
std::u16string U(const std::string& s) {
    return hx::Utf8ToUtf16(s);
}

// The stream is closed when the function returns, so the bytes are in the file before the engine
// opens it. Binary mode keeps them exactly as given, which the size checks rely on.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

class PosixSystem : public RuntimeDirTest {};

// The folder part keeps its POSIX slashes and the file name is joined with a backslash, so one
// path holds both separators. The engine must take the last backslash as the step into the folder,
// not as a character of the file name.
TEST_F(PosixSystem, FilePathsUseTheLastBackslash) {
    const std::string folder = dir_.path();
    WriteFile(folder + "/UpDateMng.txt", "#V# 1.0\n");
    hx::EngineSystem& sys = hx::System();
    std::vector<uint8_t> out;
    EXPECT_EQ(0, sys.ReadFileWhole(U(folder + "\\UpDateMng.txt"), 1024, out));
    EXPECT_EQ(std::string("#V# 1.0\n"), std::string(out.begin(), out.end()));
    EXPECT_TRUE(sys.FileExists(U(folder + "\\UpDateMng.txt")));
    EXPECT_FALSE(sys.FileExists(U(folder + "\\TraceScope")));
    // The buffer still holds the 8 bytes of the first read here, so finding it empty afterwards
    // shows that a failed read clears it.
    EXPECT_EQ(-1, sys.ReadFileWhole(U(folder + "\\missing.bin"), 1024, out));
    EXPECT_TRUE(out.empty());
}

// The size cap is inclusive: 10 bytes under a cap of 10 are read, while a cap of 9 gives -2 and no
// bytes. An empty file is a success with an empty buffer, and a folder gives -1 like a missing
// file, so the return code is what tells these cases apart.
TEST_F(PosixSystem, ReadWholeSizeCapFolderAndEmpty) {
    const std::string folder = dir_.path();
    WriteFile(folder + "/ten", "0123456789");
    WriteFile(folder + "/empty", "");
    mkdir((folder + "/sub").c_str(), 0700);
    hx::EngineSystem& sys = hx::System();
    std::vector<uint8_t> out;
    EXPECT_EQ(0, sys.ReadFileWhole(U(folder + "\\ten"), 10, out));
    EXPECT_EQ(10u, out.size());
    EXPECT_EQ(-2, sys.ReadFileWhole(U(folder + "\\ten"), 9, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(0, sys.ReadFileWhole(U(folder + "\\empty"), 9, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(-1, sys.ReadFileWhole(U(folder + "\\sub"), 9, out));
}

// Only a regular file is read, the open never waits, and no more than the file's size is read.
TEST_F(PosixSystem, ReadWholeTakesRegularFilesOnly) {
    const std::string folder = dir_.path();
    WriteFile(folder + "/real", "0123456789");
    ASSERT_EQ(0, symlink((folder + "/real").c_str(), (folder + "/link-to-file").c_str()));
    // Nothing ever opens the writing end, so a plain blocking open for reading would wait here for
    // good.
    ASSERT_EQ(0, mkfifo((folder + "/fifo").c_str(), 0600));
    ASSERT_EQ(0, symlink("/dev/zero", (folder + "/link-to-zero").c_str()));
    ASSERT_EQ(0, symlink("/dev/null", (folder + "/link-to-null").c_str()));
    struct Case {
        const char* name;
        int result;
        size_t size;
    };
    const Case cases[] = {
        {"real", 0, 10},         {"link-to-file", 0, 10}, {"fifo", -1, 0},
        {"link-to-zero", -1, 0}, {"link-to-null", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = U(folder + "\\" + c.name);
        // The image's limit: a device read to it would take many seconds.
        EXPECT_EQ(c.result, InChild([&] {
                      std::vector<uint8_t> out;
                      const int r = hx::PlatformSystem().ReadFileWhole(path, INT32_MAX, out);
                      // Only an int leaves the lambda, so the length is judged inside it. A
                      // successful read of any length but 10 becomes 50, which no row expects, and
                      // so fails the comparison.
                      return r == 0 && out.size() != 10 ? 50 : r;
                  }));
    }
}

// A name's bytes, whatever they are, reach the file system unchanged.
// A kit folder deeper than the kernel takes in one path (PATH_MAX): its files are still found
// and read whole, by their whole path.
TEST_F(PosixSystem, PathsLongerThanTheKernelTakesAtOnce) {
    // One name of 200 characters stays below the usual limit of 255 for a single name, so it is
    // the whole path that grows too long, not a part of it.
    const std::string name(200, 'd');
    std::string folder = dir_.path();
    // Each level is made and opened relative to its parent's descriptor, because the whole path
    // soon becomes too long to pass to mkdir or open. The descriptors stay open since the removal
    // at the end walks back through them.
    std::vector<int> dirs{open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    // Each turn adds 201 characters. With PATH_MAX at 4096, a 20-character start needs 41 levels
    // to pass 8192 and ends at 8261, so splitting the path into two pieces is not enough to reach
    // the file.
    while (folder.size() < 2 * PATH_MAX) {
        ASSERT_EQ(mkdirat(dirs.back(), name.c_str(), 0700), 0) << errno;
        dirs.push_back(openat(dirs.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(dirs.back(), 0);
        folder += "/" + name;
    }
    const int fd = openat(dirs.back(), "UpDateMng.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "#V# 1.02\n", 9), 9);
    close(fd);

    hx::EngineSystem& sys = hx::System();
    std::vector<uint8_t> out;
    EXPECT_EQ(0, sys.ReadFileWhole(U(folder + "\\UpDateMng.txt"), 1024, out));
    EXPECT_EQ("#V# 1.02\n", std::string(out.begin(), out.end()));
    EXPECT_TRUE(sys.FileExists(U(folder + "\\UpDateMng.txt")));
    EXPECT_FALSE(sys.FileExists(U(folder + "\\TraceScope")));
    EXPECT_EQ(-1, sys.ReadFileWhole(U(folder + "\\missing.bin"), 1024, out));
    // The name without its first character is a folder of 199 characters that was never made, so
    // the walk must fail at its last folder step and not settle for the file one level up.
    EXPECT_EQ(-1,
              sys.ReadFileWhole(U(folder + "/" + name.substr(1) + "\\UpDateMng.txt"), 1024, out));

    // Removed by hand: the folder's own cleaning works with whole paths.
    unlinkat(dirs.back(), "UpDateMng.txt", 0);
    // Deepest first, as a folder can be removed only when it is empty. The parent of dirs[i] is
    // dirs[i - 1]; dirs[0] is the temporary folder itself, which is closed here and left for
    // TempDir to remove.
    for (size_t i = dirs.size() - 1; i > 0; --i) {
        close(dirs[i]);
        unlinkat(dirs[i - 1], name.c_str(), AT_REMOVEDIR);
    }
    close(dirs[0]);
}

// Besides plain and accented text, the names hold a lone Latin-1 byte, a lead byte with nothing
// after it, an overlong form, an encoded surrogate, a value above U+10FFFF, stray bytes and an
// embedded zero. Each must come back byte for byte, so a decoder that replaces or drops bad input
// fails here.
TEST(PosixNames, BytesRoundTripThroughTheEnginesText) {
    const std::string names[] = {
        "plain",
        "caf\xC3\xA9",
        "caf\xE9",
        "\xE9\xE9/x\\y",
        "\xC3",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xF0\x9F\x98\x80",
        "\x80\xBF\xFE\xFF",
        std::string("a\0b", 3),
    };
    for (const std::string& name : names) {
        EXPECT_EQ(name, hx::NameToBytes(hx::NameFromBytes(name))) << name;
    }
    // Text stays text; only a byte that is not UTF-8 is carried as a lone surrogate.
    EXPECT_EQ(u"caf\u00e9", hx::NameFromBytes("caf\xC3\xA9"));
    // The byte is added to 0xDC00: 0xE9 becomes U+DCE9. Valid text yields a low surrogate only
    // after a high one, as in the next check, so a lone one can be told apart and turned back into
    // its byte.
    EXPECT_EQ(u"caf\xDCE9", hx::NameFromBytes("caf\xE9"));
    EXPECT_EQ(std::u16string(u"\U0001F600"), hx::NameFromBytes("\xF0\x9F\x98\x80"));
}

// The folder name ends in the single byte E9, which is not UTF-8. The file is created through the
// raw bytes and looked up through the engine's text, so both calls succeed only if the text turns
// back into the same byte.
TEST_F(PosixSystem, FolderNamesThatAreNotUtf8) {
    const std::string folder = dir_.path() + "/caf\xE9";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    WriteFile(folder + "/UpDateMng.txt", "#V# 1.0\n");
    const std::u16string name = hx::NameFromBytes(folder) + u"\\UpDateMng.txt";
    std::vector<uint8_t> out;
    EXPECT_TRUE(hx::System().FileExists(name));
    EXPECT_EQ(0, hx::System().ReadFileWhole(name, 1024, out));
    EXPECT_EQ(8u, out.size());
}

// The last separator goes away together with the name, except at the root, where "/prog" must give
// "/" and not an empty text. A bare name has no folder and gives an empty one.
TEST(PosixPaths, RemoveFileSpec) {
    struct Case {
        std::u16string path;
        std::u16string folder;
    };
    const Case cases[] = {
        {u"/dir/prog", u"/dir"}, {u"/a/b/c/prog", u"/a/b/c"}, {u"/prog", u"/"}, {u"prog", u""}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.folder, hx::PlatformSystem().RemoveFileSpec(c.path)) << hx::Utf16ToUtf8(c.path);
    }
}

TEST(PosixPaths, ExeDirIsTheTestsFolder) {
    // This test has no fixture, so it selects the platform's own layer itself before it uses
    // hx::System().
    hx::SetSystem(nullptr);
    char buffer[4096] = {};
    // readlink writes no terminating zero. The buffer is zero-filled and one byte is held back, so
    // the text always ends inside it.
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    std::string self = buffer;
    EXPECT_EQ(U(self), hx::System().ModuleFileName());
    EXPECT_EQ(U(self.substr(0, self.rfind('/'))), GetExeDir());
}

TEST(PosixStrings, TextsComeFromTheTable) {
    EXPECT_EQ(hx::TableString(IDS_FIRMWARE_UNREADABLE),
              hx::PlatformSystem().LoadString(IDS_FIRMWARE_UNREADABLE));
    // Two empty texts would also compare equal above, so this check shows that the table really
    // holds the string.
    EXPECT_FALSE(hx::PlatformSystem().LoadString(IDS_FIRMWARE_UNREADABLE).empty());
}

}  // namespace
