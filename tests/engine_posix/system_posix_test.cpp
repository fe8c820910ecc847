// The engine's POSIX system layer against real files (the mailslot client: mailslot_posix_test).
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
