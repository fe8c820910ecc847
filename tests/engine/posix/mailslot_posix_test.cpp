// The POSIX mailslot client against real datagram sockets: queued delivery in order, the bounded
// queue, the bounded drain, and whose sockets it sends to.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/posix/mailslot.h"
#include "engine/system.h"
#include "engine/trace.h"
#include "link/clock.h"
#include "res/string_table.h"
#include "tests/engine/posix/runtime_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 30000;  // generous: the machine is shared

// The viewer's end of the mailslot: a datagram socket bound in <runtime>/mailslot.
class Viewer {
  public:
    explicit Viewer(const std::string& runtimeDir, const std::string& name = "TraceScope") {
        const std::string dir = runtimeDir + "/mailslot";
        mkdir(dir.c_str(), 0700);
        path_ = dir + "/" + name;
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path_.copy(addr.sun_path, path_.size());
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Viewer() { Close(); }
    void Close() {
        if (fd_ < 0) return;
        close(fd_);
        unlink(path_.c_str());
        fd_ = -1;
    }
    bool bound() const { return bound_; }
    const std::string& path() const { return path_; }
    // The next datagram; empty when none came within waitMs.
    std::vector<uint8_t> Receive(int waitMs = kWaitMs) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, waitMs) <= 0) return {};
        std::vector<uint8_t> buffer(1024);
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) return {};
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }
    // The message text of the next record, as ASCII.
    std::string ReceiveText() {
        const std::vector<uint8_t> r = Receive();
        if (r.size() != hx::kTraceRecordSize) return "<none>";
        std::string text;
        for (size_t i = hx::kTraceMessageOffset; i < r.size() && r[i] != 0; i += 2) {
            text.push_back(static_cast<char>(r[i]));
        }
        return text;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

int Trace(const std::string& text) {
    const std::u16string line = hx::Utf8ToUtf16(text);
    return TraceText(line.data(), static_cast<int32_t>(line.size()));
}

class Mailslot : public RuntimeDirTest {};

TEST_F(Mailslot, TraceRecordsArriveAsOneDatagramEach) {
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
    EXPECT_TRUE(hx::mailslot::Drain(30s));
    EXPECT_TRUE(viewer.Receive(0).empty());
}

TEST_F(Mailslot, AbsentViewerMakesTheCallFail) {
    EXPECT_EQ(0, TraceText(u"x", 1));
    EXPECT_EQ(-1, hx::System().MailslotOpen(u"\\\\.\\mailslot\\TraceScope"));
    // Not a mailslot name, or one that would leave the folder.
    EXPECT_EQ(-1, hx::System().MailslotOpen(u"C:\\TraceScope"));
    EXPECT_EQ(-1, hx::System().MailslotOpen(u"\\\\.\\mailslot\\..\\x"));
    EXPECT_EQ(-1, hx::System().MailslotOpen(u"\\\\.\\mailslot\\.."));
}

TEST_F(Mailslot, FallsBackToTmpWithoutRuntimeDir) {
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
    const intptr_t h = hx::System().MailslotOpen(u"\\\\.\\mailslot\\HxEngineTest" +
                                                 hx::Utf8ToUtf16(std::to_string(getpid())));
    EXPECT_NE(-1, h);
    if (h != -1) hx::System().MailslotClose(h);
    close(fd);
    unlink(path.c_str());
    if (!existed) rmdir(dir.c_str());
}

// A viewer that never reads: the caller does not wait, the queue takes its limit and then
// refuses, and once the viewer reads it gets every accepted record in order.
TEST_F(Mailslot, StalledViewerGetsEveryQueuedRecordInOrderAndTheQueueIsBounded) {
    Viewer viewer(dir_.path());
    ASSERT_TRUE(viewer.bound());
    int accepted = 0;
    while (accepted < static_cast<int>(2 * hx::mailslot::kQueueLimit)) {
        if (Trace("n=" + std::to_string(accepted)) == 0) break;
        ++accepted;
    }
    // A few more than the limit: the one the sender holds and what the socket itself queues.
    EXPECT_GE(accepted, static_cast<int>(hx::mailslot::kQueueLimit));
    EXPECT_LT(accepted, static_cast<int>(hx::mailslot::kQueueLimit) + 4096);
    EXPECT_FALSE(hx::mailslot::Drain(1ms));

    for (int i = 0; i < accepted; ++i) {
        const std::string text = viewer.ReceiveText();
        if (text != "n=" + std::to_string(i)) {
            ADD_FAILURE() << "record " << i << " was " << text;
            break;
        }
    }
    EXPECT_TRUE(hx::mailslot::Drain(30s));
    EXPECT_TRUE(viewer.Receive(0).empty());  // the refused record never went
    // With room again, records are taken again.
    EXPECT_EQ(1, Trace("after"));
    EXPECT_EQ("after", viewer.ReceiveText());
}

TEST_F(Mailslot, DrainWaitsForTheViewerOnlyAsLongAsAllowed) {
    Viewer viewer(dir_.path());
    ASSERT_TRUE(viewer.bound());
    EXPECT_TRUE(hx::mailslot::Drain(0ms));  // nothing queued
    for (int i = 0; i < 200; ++i) ASSERT_EQ(1, Trace("n=" + std::to_string(i)));
    // Nobody reads: the drain gives up.
    EXPECT_FALSE(hx::mailslot::Drain(100ms));
    for (int i = 0; i < 200; ++i) ASSERT_EQ("n=" + std::to_string(i), viewer.ReceiveText());
    EXPECT_TRUE(hx::mailslot::Drain(30s));
}

// A viewer restarted between records: the later records go to the new one.
TEST_F(Mailslot, ARestartedViewerGetsTheLaterRecords) {
    auto first = std::make_unique<Viewer>(dir_.path());
    ASSERT_TRUE(first->bound());
    EXPECT_EQ(1, Trace("one"));
    EXPECT_EQ("one", first->ReceiveText());
    first.reset();
    EXPECT_EQ(0, Trace("nobody"));
    Viewer second(dir_.path());
    ASSERT_TRUE(second.bound());
    EXPECT_EQ(1, Trace("two"));
    EXPECT_EQ("two", second.ReceiveText());
}

// Records carry dumps of the image: a socket or folder that another user owns or can change is
// not written to. The viewer makes its folder 0700 and its own.
struct OwnerCase {
    const char* name;
    bool needsRoot;
    void (*arrange)(const std::string& folder, const std::string& socketPath);
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
    *os << c.name;
}

uid_t Nobody() {
    const passwd* pw = getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : 65534;
}

class MailslotOwner : public Mailslot, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(MailslotOwner, RecordsGoOnlyToThisUsersViewer) {
    const OwnerCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    Viewer viewer(dir_.path());
    ASSERT_TRUE(viewer.bound());
    c.arrange(dir_.path() + "/mailslot", viewer.path());
    EXPECT_EQ(-1, hx::System().MailslotOpen(hx::kTraceMailslot));
    EXPECT_EQ(0, Trace("secret"));
    EXPECT_TRUE(hx::mailslot::Drain(30s));
    EXPECT_TRUE(viewer.Receive(0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refused, MailslotOwner,
    ::testing::Values(OwnerCase{"FolderOfAnotherUser", true,
                                [](const std::string& folder, const std::string&) {
                                    ASSERT_EQ(
                                        0, chown(folder.c_str(), Nobody(), static_cast<gid_t>(-1)));
                                }},
                      OwnerCase{"SocketOfAnotherUser", true,
                                [](const std::string&, const std::string& socketPath) {
                                    ASSERT_EQ(0, lchown(socketPath.c_str(), Nobody(),
                                                        static_cast<gid_t>(-1)));
                                }},
                      OwnerCase{"FolderOthersCanWrite", false,
                                [](const std::string& folder, const std::string&) {
                                    ASSERT_EQ(0, chmod(folder.c_str(), 0777));
                                }},
                      OwnerCase{"FolderGroupCanWrite", false,
                                [](const std::string& folder, const std::string&) {
                                    ASSERT_EQ(0, chmod(folder.c_str(), 0770));
                                }},
                      OwnerCase{"FolderIsALink", false,
                                [](const std::string& folder, const std::string&) {
                                    // The same private folder, reached through a symbolic link.
                                    const std::string real = folder + ".real";
                                    ASSERT_EQ(0, rename(folder.c_str(), real.c_str()));
                                    ASSERT_EQ(0, symlink(real.c_str(), folder.c_str()));
                                }},
                      OwnerCase{"NotASocket", false,
                                [](const std::string&, const std::string& socketPath) {
                                    // A link to the live socket in the same private folder.
                                    const std::string real = socketPath + ".real";
                                    ASSERT_EQ(0, rename(socketPath.c_str(), real.c_str()));
                                    ASSERT_EQ(0, symlink(real.c_str(), socketPath.c_str()));
                                }}),
    [](const ::testing::TestParamInfo<OwnerCase>& p) { return std::string(p.param.name); });

TEST_F(Mailslot, ThisUsersPrivateViewerIsAccepted) {
    Viewer viewer(dir_.path());
    ASSERT_TRUE(viewer.bound());
    EXPECT_NE(-1, hx::System().MailslotOpen(hx::kTraceMailslot));
    EXPECT_EQ(1, Trace("mine"));
    EXPECT_EQ("mine", viewer.ReceiveText());
}

}  // namespace
