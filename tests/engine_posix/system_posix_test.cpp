// The engine's POSIX system layer against real files (the mailslot client: mailslot_posix_test).
#include <gtest/gtest.h>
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

#include "clock.h"
#include "engine.h"
#include "posix_names.h"
#include "res/string_table.h"
#include "system.h"
#include "trace.h"

namespace {

// The engine takes its paths as UTF-16, while the tests build them as UTF-8 strings.
std::u16string U(const std::string& s) {
    return hx::Utf8ToUtf16(s);
}

// A folder of its own for each test, removed with everything in it at the end. As a fixture member
// it outlives TearDown, so files are still there while the environment is being restored.
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/hxengine-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        // An empty path means that no folder was made, and then nothing may be removed. rm does
        // not follow the links inside the folder, so the targets the tests link to stay untouched.
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The stream closes when the function returns, so the content is complete before the engine reads
// it.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

class PosixSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied before setenv is called, because that call may invalidate the
        // pointer getenv returned.
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadRuntime_ = old != nullptr;
        if (hadRuntime_) oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        hx::SetSystem(nullptr);  // the platform's own layer
        g_bTraceEnabled = 1;
    }
    // A variable that was not set before is removed again instead of being left empty, which other
    // code could tell apart.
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

// The engine joins folder and file name with a backslash even here, so the system layer has to
// turn the last one into a path separator before it opens the file.
TEST_F(PosixSystem, FilePathsUseTheLastBackslash) {
    const std::string folder = dir_.path();
    WriteFile(folder + "/UpDateMng.txt", "#V# 1.0\n");
    hx::EngineSystem& sys = hx::System();
    std::vector<uint8_t> out;
    EXPECT_EQ(0, sys.ReadFileWhole(U(folder + "\\UpDateMng.txt"), 1024, out));
    EXPECT_EQ(std::string("#V# 1.0\n"), std::string(out.begin(), out.end()));
    EXPECT_TRUE(sys.FileExists(U(folder + "\\UpDateMng.txt")));
    EXPECT_FALSE(sys.FileExists(U(folder + "\\TraceScope")));
    // The buffer still holds the 8 bytes of the first read, so this also shows that a failed read
    // empties it.
    EXPECT_EQ(-1, sys.ReadFileWhole(U(folder + "\\missing.bin"), 1024, out));
    EXPECT_TRUE(out.empty());
}

// The limit is inclusive: ten bytes pass with a limit of 10 and give -2 with 9. An empty file is a
// success with no bytes, and a folder gives -1 like a missing file.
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

// Runs fn in a child process: its result (0..200), or -1000 when it had not ended within the
// limit (it is killed then), so that a call that would hang fails the test instead of holding it.
int InChild(const std::function<int()>& fn, int limitSeconds = 30) {
    const pid_t pid = fork();
    // An exit status keeps only 8 bits and cannot be negative, so results travel 100 higher: -1
    // leaves as 99 and comes back as -1. _exit skips the exit handlers and buffered output that
    // the child inherited from the test program.
    if (pid == 0) _exit(fn() + 100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns at once, with 0 while the child is still running, which lets this loop
        // keep its own time limit.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // -2000 stands for a child ended by a signal, so a crash is not mistaken for a result.
            return WIFEXITED(status) ? WEXITSTATUS(status) - 100 : -2000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // Collects the killed child, so it does not remain as a zombie.
    waitpid(pid, nullptr, 0);
    return -1000;
}

// Only a regular file is read, the open never waits, and no more than the file's size is read.
TEST_F(PosixSystem, ReadWholeTakesRegularFilesOnly) {
    const std::string folder = dir_.path();
    WriteFile(folder + "/real", "0123456789");
    ASSERT_EQ(0, symlink((folder + "/real").c_str(), (folder + "/link-to-file").c_str()));
    // Opening a pipe for reading normally blocks until somebody writes to it, which is why every
    // case runs in a child with a time limit.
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
                      // Checks made in the child would not reach the parent's test result, so a
                      // successful read of the wrong size is returned as 50, which matches no
                      // expected value.
                      return r == 0 && out.size() != 10 ? 50 : r;
                  }));
    }
}

// A name's bytes, whatever they are, reach the file system unchanged.
TEST(PosixNames, BytesRoundTripThroughTheEnginesText) {
    // Mixes valid names with byte strings that UTF-8 forbids: a lead byte without its follower, an
    // overlong form, an encoded surrogate, a value above U+10FFFF and stray bytes. The last entry
    // states its length because its zero byte would otherwise end the string.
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
    // The byte 0xE9 is carried as 0xDC00 + 0xE9 = 0xDCE9. Valid text never contains such a lone
    // unit, so the way back is unambiguous.
    EXPECT_EQ(u"caf\xDCE9", hx::NameFromBytes("caf\xE9"));
    EXPECT_EQ(std::u16string(u"\U0001F600"), hx::NameFromBytes("\xF0\x9F\x98\x80"));
}

// The same mapping used for real: folder names on POSIX are plain bytes, and the engine has to
// find the control file below such a folder.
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

// The logger lock: in the device root, for every process; free again when its holder dies.
class LoggerLockTest : public ::testing::Test {
  protected:
    // Points both lock locations into the temporary folder, so the tests neither meet nor disturb
    // a real lock on the machine.
    void SetUp() override {
        root_ = dir_.path() + "/dev";
        runtime_ = dir_.path() + "/run";
        mkdir(root_.c_str(), 0755);
        mkdir(runtime_.c_str(), 0700);
        Save("HXLINKKIT_DEVICE_ROOT", root_);
        Save("XDG_RUNTIME_DIR", runtime_);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.has_value) {
                setenv(name.c_str(), value.text.c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    // Remembers the old value before overwriting it, along with whether there was one at all, so
    // TearDown can restore either state.
    void Save(const std::string& name, const std::string& value) {
        const char* old = getenv(name.c_str());
        saved_.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Asks from a separate process. If the child gets the lock it ends without releasing it, and
    // its death frees the lock, so asking changes nothing for the test.
    static bool OtherProcessGetsIt() {
        return InChild([] {
                   const intptr_t t = hx::PlatformLockLoggers();
                   return t >= 0 ? 1 : 0;
               }) == 1;
    }
    struct Value {
        bool has_value;
        std::string text;
    };
    TempDir dir_;
    std::string root_;
    std::string runtime_;
    std::vector<std::pair<std::string, Value>> saved_;
};

TEST_F(LoggerLockTest, OneHolderAtATime) {
    const intptr_t token = hx::PlatformLockLoggers();
    ASSERT_GE(token, 0);
    struct stat st {};
    // lstat does not follow links, so a link under this name would not pass as a regular file.
    ASSERT_EQ(0, lstat((root_ + "/KPKN63Update.lock").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0644u, st.st_mode & 0777u);
    EXPECT_FALSE(OtherProcessGetsIt());
    EXPECT_EQ(-1, hx::PlatformLockLoggers());  // a second take in this process too
    // After the release both another process and this one can take the lock again; the token
    // belongs to one take only.
    hx::PlatformUnlockLoggers(token);
    EXPECT_TRUE(OtherProcessGetsIt());
    const intptr_t again = hx::PlatformLockLoggers();
    EXPECT_GE(again, 0);
    hx::PlatformUnlockLoggers(again);
}

// Kills the holder without giving it a chance to release. The lock therefore has to depend on the
// living process and not on the file, which stays behind.
TEST_F(LoggerLockTest, HolderThatDiesLeavesItFree) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t holder = fork();
    if (holder == 0) {
        const char taken = hx::PlatformLockLoggers() >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(1, read(ready[0], &taken, 1));
    EXPECT_EQ('y', taken);
    EXPECT_EQ(-1, hx::PlatformLockLoggers());
    kill(holder, SIGKILL);
    // Waits until the process is really gone. kill only sends the signal, so trying right after it
    // could still find the lock held.
    waitpid(holder, nullptr, 0);
    const intptr_t token = hx::PlatformLockLoggers();
    EXPECT_GE(token, 0);
    hx::PlatformUnlockLoggers(token);
    close(ready[0]);
    close(ready[1]);
}

// Something else planted under the lock's name is never followed or waited on; this user's
// copies still keep apart through the lock beside the mailslot directory.
TEST_F(LoggerLockTest, PlantedLockFileFallsBackToThePerUserLock) {
    const std::string lock = root_ + "/KPKN63Update.lock";
    for (const char* kind : {"fifo", "link", "folder"}) {
        SCOPED_TRACE(kind);
        const std::string k = kind;
        const int made = k == "fifo"   ? mkfifo(lock.c_str(), 0666)
                         : k == "link" ? symlink("/dev/null", lock.c_str())
                                       : mkdir(lock.c_str(), 0755);
        ASSERT_EQ(0, made);
        // The child takes the lock and then starts a child of its own to try as well. 0 means no
        // lock was obtained, 2 that both got one, and 1 is the wanted result: taken, and others
        // kept out.
        const int took = InChild([] {
            const intptr_t t = hx::PlatformLockLoggers();
            if (t < 0) return 0;
            return OtherProcessGetsIt() ? 2 : 1;
        });
        EXPECT_EQ(1, took);
        struct stat st {};
        EXPECT_EQ(0, stat((runtime_ + "/KPKN63Update.lock").c_str(), &st));
        // unlink does not remove folders. The name has to be free again, or creating the next kind
        // of obstacle would fail.
        if (k == "folder") {
            rmdir(lock.c_str());
        } else {
            unlink(lock.c_str());
        }
    }
}

TEST_F(LoggerLockTest, MissingDeviceRootUsesThePerUserLock) {
    // SetUp has already saved the original value, so changing the variable again here is still
    // undone by TearDown.
    setenv("HXLINKKIT_DEVICE_ROOT", (root_ + "/absent").c_str(), 1);
    const intptr_t token = hx::PlatformLockLoggers();
    ASSERT_GE(token, 0);
    EXPECT_FALSE(OtherProcessGetsIt());
    hx::PlatformUnlockLoggers(token);
    struct stat st {};
    EXPECT_NE(0, stat((root_ + "/absent").c_str(), &st)) << "no root is made";
}

// A program directly below the root keeps "/" as its folder, while a bare name without a slash has
// none and gives an empty string.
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
    // readlink does not terminate the text; the zeroed buffer and the byte held back provide the
    // end.
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    std::string self = buffer;
    EXPECT_EQ(U(self), hx::System().ModuleFileName());
    EXPECT_EQ(U(self.substr(0, self.rfind('/'))), GetExeDir());
}

TEST(PosixStrings, TextsComeFromTheTable) {
    EXPECT_EQ(hx::TableString(1005), hx::PlatformSystem().LoadString(1005));
    // Without this check the comparison above would also pass if both sides returned nothing.
    EXPECT_FALSE(hx::PlatformSystem().LoadString(1005).empty());
}

// Without a host's layer there is no window to show a box in: its text goes to the error stream,
// and a question nobody saw is answered No, never taken as consent.
TEST(PosixMessageBox, UnshowableBoxAnswersNoToAQuestion) {
    // The same box is shown with both button sets: only a question must be declined, while a plain
    // notice is simply acknowledged.
    struct Case {
        hx::MbButtons buttons;
        hx::MbResult answer;
    };
    const Case cases[] = {{hx::MbButtons::YesNo, hx::MbResult::No},
                          {hx::MbButtons::Ok, hx::MbResult::Ok}};
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const hx::MbResult got = hx::PlatformSystem().MessageBox(
            u"Erase?\nよろしいですか?", c.buttons, hx::MbIcon::Information);
        // Ends the capture that this pass began; each pass needs its own pair.
        const std::string shown = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.answer, got) << static_cast<int>(c.buttons);
        // The text arrives as UTF-8 with its inner line break kept and one more added at the end.
        EXPECT_EQ("Erase?\nよろしいですか?\n", shown);
    }
}

}  // namespace
