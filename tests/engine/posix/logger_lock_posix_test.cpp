// The machine-wide logger lock on POSIX across real processes and users: the device root and its
// class folders are what is locked, for everyone who can reach them, and nothing is created.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/posix/names.h"
#include "engine/system.h"
#include "tests/engine/posix/in_child.h"

namespace {

constexpr char kPrimary[] = "{483828F9-87D8-4176-86A1-897A4A532105}";
constexpr char kAlternate[] = "{89E44822-D3AD-4713-BFFB-18F70ECF2924}";
constexpr uid_t kOtherUser = 65534;  // nobody: not this user, owns nothing here

// What one try to take the lock gave: taken, or the fault's number plus kFaultBase.
constexpr int kTaken = 1;
constexpr int kFaultBase = 10;
constexpr int kLeakedDescriptor = 90;
constexpr int kNoSwitch = 91;
constexpr int kWrongPlace = 92;

int Code(hx::LockFault fault) {
    return kFaultBase + static_cast<int>(fault);
}
const int kBusy = Code(hx::LockFault::Busy);

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// As the other user (or this one), from here on; false when the switch failed.
bool BecomeUser(bool other) {
    if (!other) return true;
    return setgroups(0, nullptr) == 0 && setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0;
}

// One take and release in this process: kTaken, a fault's code, or kLeakedDescriptor when a
// failed take left a descriptor open. *where gets the failure's place.
int TakeOnce(std::string* where = nullptr) {
    const size_t before = Entries("/proc/self/fd").size();
    hx::LockFailure why;
    const intptr_t token = hx::PlatformLockLoggers(&why);
    if (token >= 0) {
        hx::PlatformUnlockLoggers(token);
        return Entries("/proc/self/fd").size() == before ? kTaken : kLeakedDescriptor;
    }
    if (where != nullptr) *where = hx::NameToBytes(why.where);
    if (Entries("/proc/self/fd").size() != before) return kLeakedDescriptor;
    return Code(why.fault);
}

// fn in a child process, as the other user when asked.
int InChildAs(bool otherUser, const std::function<int()>& fn) {
    return InChild([&] { return BecomeUser(otherUser) ? fn() : kNoSwitch; });
}

// A process (as the other user when asked) that holds the lock taken through root until it is
// destroyed.
class Holder {
  public:
    Holder(bool otherUser, const std::string& root) {
        int ready[2];
        int stop[2];
        if (pipe(ready) != 0 || pipe(stop) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            setenv("HXLINKKIT_DEVICE_ROOT", root.c_str(), 1);
            hx::LockFailure why;
            const char taken =
                BecomeUser(otherUser) && hx::PlatformLockLoggers(&why) >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &taken, 1);
            char end;
            (void)!read(stop[0], &end, 1);  // until the test closes its end
            _exit(0);
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        char taken = 0;
        taken_ = read(ready[0], &taken, 1) == 1 && taken == 'y';
        close(ready[0]);
    }
    ~Holder() { Release(); }
    bool Taken() const { return taken_; }
    void Release() {
        if (pid_ <= 0) return;
        close(stop_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool taken_ = false;
};

class LoggerLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
        char pattern[] = "/tmp/hxlock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        ASSERT_EQ(0, chmod(base_.c_str(), 0755));  // other users reach the roots in it
        root_ = base_ + "/dev";
        MakeRoot();
        const char* old = getenv("HXLINKKIT_DEVICE_ROOT");
        hadRoot_ = old != nullptr;
        if (hadRoot_) oldRoot_ = old;
        UseRoot(root_);
    }
    void TearDown() override {
        if (base_.empty()) return;
        if (hadRoot_) {
            setenv("HXLINKKIT_DEVICE_ROOT", oldRoot_.c_str(), 1);
        } else {
            unsetenv("HXLINKKIT_DEVICE_ROOT");
        }
        (void)!std::system(("rm -rf '" + base_ + "'").c_str());
    }
    // As the library requires: owned by root, writable by nobody else; anything there before
    // is gone.
    void MakeRoot() {
        (void)!std::system(("rm -rf '" + root_ + "'").c_str());
        ASSERT_EQ(0, mkdir(root_.c_str(), 0755));
        ASSERT_EQ(0, mkdir((root_ + "/" + kPrimary).c_str(), 0755));
        ASSERT_EQ(0, mkdir((root_ + "/" + kAlternate).c_str(), 0755));
    }
    static void UseRoot(const std::string& root) {
        setenv("HXLINKKIT_DEVICE_ROOT", root.c_str(), 1);
    }
    static int TryAs(bool otherUser) {
        return InChildAs(otherUser, [] { return TakeOnce(); });
    }
    std::string base_;
    std::string root_;
    bool hadRoot_ = false;
    std::string oldRoot_;
};

TEST_F(LoggerLockTest, OneHolderAtATimeWhoeverRunsIt) {
    const std::set<std::string> before = Entries(root_);
    for (const bool holderIsOther : {false, true}) {
        SCOPED_TRACE(holderIsOther ? "held by the other user" : "held by this user");
        Holder holder(holderIsOther, root_);
        ASSERT_TRUE(holder.Taken());
        EXPECT_EQ(kBusy, TakeOnce());  // this process
        EXPECT_EQ(kBusy, TryAs(false));
        EXPECT_EQ(kBusy, TryAs(true));
        holder.Release();
        EXPECT_EQ(kTaken, TryAs(false));
        EXPECT_EQ(kTaken, TryAs(true));
    }
    // A lock taken in this process: a second take here fails too, and a release frees it.
    hx::LockFailure why;
    const intptr_t token = hx::PlatformLockLoggers(&why);
    ASSERT_GE(token, 0);
    EXPECT_EQ(kBusy, TakeOnce());
    EXPECT_EQ(kBusy, TryAs(true));
    hx::PlatformUnlockLoggers(token);
    EXPECT_EQ(kTaken, TryAs(true));
    EXPECT_EQ(before, Entries(root_)) << "no file of its own";
}

TEST_F(LoggerLockTest, AHolderThatDiesLeavesItFree) {
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t holder = fork();
    if (holder == 0) {
        hx::LockFailure why;
        const char taken = hx::PlatformLockLoggers(&why) >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(1, read(ready[0], &taken, 1));
    EXPECT_EQ('y', taken);
    EXPECT_EQ(kBusy, TryAs(true));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(kTaken, TryAs(true));
    close(ready[0]);
    close(ready[1]);
}

// A second device root that reaches the loggers' class folder, or the whole root, through a
// symbolic link meets the same lock, whichever root the holder took it through.
TEST_F(LoggerLockTest, ASecondRootThroughASymbolicLinkMeetsTheSameLock) {
    struct Case {
        const char* name;
        std::function<void(const std::string& second)> make;
    };
    const Case cases[] = {
        {"class folder linked",
         [&](const std::string& second) {
             ASSERT_EQ(0, mkdir(second.c_str(), 0755));
             ASSERT_EQ(
                 0, symlink((root_ + "/" + kPrimary).c_str(), (second + "/" + kPrimary).c_str()));
         }},
        {"second flavour's folder linked",
         [&](const std::string& second) {
             ASSERT_EQ(0, mkdir(second.c_str(), 0755));
             ASSERT_EQ(0, mkdir((second + "/" + kPrimary).c_str(), 0755));
             ASSERT_EQ(0, symlink((root_ + "/" + kAlternate).c_str(),
                                  (second + "/" + kAlternate).c_str()));
         }},
        {"whole root linked",
         [&](const std::string& second) { ASSERT_EQ(0, symlink(root_.c_str(), second.c_str())); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string second = base_ + "/second" + std::to_string(n++);
        c.make(second);
        for (const bool throughSecond : {false, true}) {
            Holder holder(true, throughSecond ? second : root_);
            ASSERT_TRUE(holder.Taken());
            UseRoot(throughSecond ? root_ : second);
            EXPECT_EQ(kBusy, TryAs(false));
            holder.Release();
            EXPECT_EQ(kTaken, TryAs(false));
            UseRoot(root_);
        }
    }
}

// A lock that cannot be had is a fault that names its place, never "busy" and never a fallback;
// nothing stays open after it. A class folder that is missing or not a folder holds no logger.
TEST_F(LoggerLockTest, FaultsAreNamedAndNotTakenForAnotherUpdater) {
    const std::string primary = root_ + "/" + kPrimary;
    const auto removeRoot = [&] { (void)!std::system(("rm -rf '" + root_ + "'").c_str()); };
    struct Case {
        const char* name;
        std::function<void()> make;
        bool otherUser;
        int result;
        std::string where;
    };
    const Case cases[] = {
        {"root missing", removeRoot, false, Code(hx::LockFault::Missing), root_},
        {"FIFO planted as the root",
         [&] {
             removeRoot();
             ASSERT_EQ(0, mkfifo(root_.c_str(), 0644));
         },
         false, Code(hx::LockFault::WrongKind), root_},
        {"file planted as the root",
         [&] {
             removeRoot();
             close(open(root_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
         },
         false, Code(hx::LockFault::WrongKind), root_},
        {"root a link to itself",
         [&] {
             removeRoot();
             ASSERT_EQ(0, symlink(root_.c_str(), root_.c_str()));
         },
         false, Code(hx::LockFault::WrongKind), root_},
        {"root closed to others", [&] { ASSERT_EQ(0, chmod(root_.c_str(), 0700)); }, true,
         Code(hx::LockFault::NoPermission), root_},
        {"class folder closed to others", [&] { ASSERT_EQ(0, chmod(primary.c_str(), 0700)); }, true,
         Code(hx::LockFault::NoPermission), primary},
        {"class folder missing", [&] { ASSERT_EQ(0, rmdir(primary.c_str())); }, true, kTaken, ""},
        {"FIFO as a class folder",
         [&] {
             ASSERT_EQ(0, rmdir(primary.c_str()));
             ASSERT_EQ(0, mkfifo(primary.c_str(), 0644));
         },
         true, kTaken, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeRoot();
        c.make();
        EXPECT_EQ(c.result, InChildAs(c.otherUser, [&] {
                      std::string where;
                      const int r = TakeOnce(&where);
                      return r != kTaken && where != c.where ? kWrongPlace : r;
                  }));
    }
}

// No descriptor left for it: named as such, not as another updater.
TEST_F(LoggerLockTest, NoDescriptorLeftIsNamed) {
    EXPECT_EQ(Code(hx::LockFault::TooManyFiles), InChildAs(false, [] {
                  const int next = dup(0);
                  close(next);
                  const rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
                  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
                  hx::LockFailure why;
                  const intptr_t token = hx::PlatformLockLoggers(&why);
                  return token >= 0 ? kTaken : Code(why.fault);
              }));
}

}  // namespace
