// The engine's POSIX system layer against real files and a real datagram socket.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "clock.h"
#include "engine.h"
#include "res/string_table.h"
#include "system.h"
#include "trace.h"

namespace {

std::u16string U(const std::string& s) {
    return hx::Utf8ToUtf16(s);
}

class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/hxengine-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// The viewer's end of the mailslot: a bound datagram socket.
class Viewer {
  public:
    explicit Viewer(const std::string& runtimeDir) {
        const std::string dir = runtimeDir + "/mailslot";
        mkdir(dir.c_str(), 0700);
        path_ = dir + "/TraceScope";
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.copy(addr.sun_path, path_.size());
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Viewer() {
        close(fd_);
        unlink(path_.c_str());
    }
    bool bound() const { return bound_; }
    // Next datagram, or empty when none is waiting.
    std::vector<uint8_t> Receive() {
        std::vector<uint8_t> buffer(1024);
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) return {};
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

class PosixSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = old != nullptr;
        if (hadRuntime_) oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        hx::SetSystem(nullptr);  // the platform's own layer
        g_bTraceEnabled = 1;
    }
    void TearDown() override {
        g_bTraceEnabled = 0;
        if (hadRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    TempDir dir_;
    bool hadRuntime_ = false;
    std::string oldRuntime_;
};

TEST_F(PosixSystem, TraceRecordsArriveAsOneDatagramEach) {
    Viewer viewer(dir_.path());
    ASSERT_TRUE(viewer.bound());
    hx::VirtualClock clock(1'234'567'000);
    hx::SetClock(&clock);
    const std::u16string text = u"USB Open(0)";
    EXPECT_EQ(1, TraceText(text.data(), static_cast<int32_t>(text.size())));
    const unsigned char bytes[20] = {0xAB};
    EXPECT_EQ(1, TraceHex(bytes, 20));
    hx::SetClock(nullptr);

    std::vector<uint8_t> expected(hx::kTraceRecordSize);
    hx::BuildTraceRecord(expected.data(), 1'234'567, text.data(),
                         static_cast<int32_t>(text.size()));
    EXPECT_EQ(expected, viewer.Receive());
    const auto first = viewer.Receive();
    ASSERT_EQ(hx::kTraceRecordSize, first.size());
    EXPECT_EQ('a', first[136]);
    EXPECT_EQ('b', first[138]);
    EXPECT_EQ(hx::kTraceRecordSize, viewer.Receive().size());
    EXPECT_TRUE(viewer.Receive().empty());
}

TEST_F(PosixSystem, AbsentViewerMakesTheCallFail) {
    EXPECT_EQ(0, TraceText(u"x", 1));
    EXPECT_EQ(-1, hx::System().MailslotOpen(u"\\\\.\\mailslot\\TraceScope"));
    // Not a mailslot name, or one that would leave the folder.
    EXPECT_EQ(-1, hx::System().MailslotOpen(u"C:\\TraceScope"));
    EXPECT_EQ(-1, hx::System().MailslotOpen(u"\\\\.\\mailslot\\..\\x"));
}

TEST_F(PosixSystem, FallsBackToTmpWithoutRuntimeDir) {
    unsetenv("XDG_RUNTIME_DIR");
    const std::string dir = "/tmp/mailslot-" + std::to_string(getuid());
    const bool existed = access(dir.c_str(), F_OK) == 0;
    mkdir(dir.c_str(), 0700);
    const std::string path = dir + "/HxEngineTest" + std::to_string(getpid());
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
    const intptr_t h =
        hx::System().MailslotOpen(u"\\\\.\\mailslot\\HxEngineTest" + U(std::to_string(getpid())));
    EXPECT_NE(-1, h);
    if (h != -1) hx::System().MailslotClose(h);
    close(fd);
    unlink(path.c_str());
    if (!existed) rmdir(dir.c_str());
}

TEST_F(PosixSystem, FullQueueDropsRecordsWithoutBlocking) {
    Viewer viewer(dir_.path());
    ASSERT_TRUE(viewer.bound());
    int failed = 0;
    // Nobody reads: the socket's queue fills and later records fail at once.
    for (int i = 0; i < 5000 && failed == 0; ++i) {
        if (TraceText(u"fill", 4) == 0) ++failed;
    }
    EXPECT_EQ(1, failed);
}

TEST_F(PosixSystem, FilePathsUseTheLastBackslash) {
    const std::string folder = dir_.path();
    WriteFile(folder + "/UpDateMng.txt", "#V# 1.0\n");
    hx::EngineSystem& sys = hx::System();
    std::vector<uint8_t> out;
    EXPECT_EQ(0, sys.ReadFileWhole(U(folder + "\\UpDateMng.txt"), 1024, out));
    EXPECT_EQ(std::string("#V# 1.0\n"), std::string(out.begin(), out.end()));
    EXPECT_TRUE(sys.FileExists(U(folder + "\\UpDateMng.txt")));
    EXPECT_FALSE(sys.FileExists(U(folder + "\\TraceScope")));
    EXPECT_EQ(-1, sys.ReadFileWhole(U(folder + "\\missing.bin"), 1024, out));
    EXPECT_TRUE(out.empty());
}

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
    hx::SetSystem(nullptr);
    char buffer[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    std::string self = buffer;
    EXPECT_EQ(U(self), hx::System().ModuleFileName());
    EXPECT_EQ(U(self.substr(0, self.rfind('/'))), GetExeDir());
}

TEST(PosixStrings, TextsComeFromTheTable) {
    EXPECT_EQ(hx::TableString(1005), hx::PlatformSystem().LoadString(1005));
    EXPECT_FALSE(hx::PlatformSystem().LoadString(1005).empty());
}

}  // namespace
