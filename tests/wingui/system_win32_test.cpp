// The engine's Win32 system layer against the real Windows calls: shell path functions, the
// share-mode-0 reader, the mailslot client, the string fallback.
#include <windows.h>
#undef LoadString
#undef MessageBox

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/system.h"
#include "engine/win32/logger_lock.h"
#include "res/resource.h"
#include "res/string_table.h"

namespace hx {
EngineSystem& PlatformSystem();
}

// An allocation of exactly this many bytes fails while armed, as one for a large image does when
// memory runs short.
std::atomic<size_t> g_failAllocationOf{0};

void* operator new(size_t size) {
    if (size != 0 && size == g_failAllocationOf.load()) throw std::bad_alloc();
    if (void* p = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}
void operator delete(void* p, size_t) noexcept {
    if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

namespace {

const wchar_t* W(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

std::u16string TempDir() {
    wchar_t buf[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, buf);
    std::u16string dir(reinterpret_cast<const char16_t*>(buf));
    if (!dir.empty() && dir.back() == u'\\') dir.pop_back();
    return dir;
}

class SystemWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = TempDir() + u"\\hxsys" + Number(GetCurrentProcessId());
        CreateDirectoryW(W(dir_), nullptr);
    }
    void TearDown() override {
        for (const auto& f : files_) DeleteFileW(W(f));
        RemoveDirectoryW(W(dir_));
    }
    static std::u16string Number(unsigned long v) {
        std::u16string s;
        do {
            s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
            v /= 10;
        } while (v);
        return s;
    }
    std::u16string Write(const std::u16string& name, const std::string& content) {
        std::u16string path = dir_ + u"\\" + name;
        HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr);
        CloseHandle(h);
        files_.push_back(path);
        return path;
    }

    hx::EngineSystem& sys_ = hx::PlatformSystem();
    std::u16string dir_;
    std::vector<std::u16string> files_;
};

TEST_F(SystemWin32, RemoveFileSpecKeepsTheFolder) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
    };
    const Case cases[] = {
        {u"C:\\Tools\\KPKN63Update.exe", u"C:\\Tools"},
        {u"C:\\a\\b\\c\\KPKN63Update.exe", u"C:\\a\\b\\c"},
        // A program in a drive's root keeps the root's backslash.
        {u"C:\\KPKN63Update.exe", u"C:\\"},
        {u"\\\\server\\share\\kit\\KPKN63Update.exe", u"\\\\server\\share\\kit"},
    };
    for (const Case& c : cases) EXPECT_EQ(sys_.RemoveFileSpec(c.path), c.folder) << W(c.path);
}

TEST_F(SystemWin32, ModuleFileNameIsThisProgram) {
    const std::u16string path = sys_.ModuleFileName();
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), u".exe");
    const std::u16string folder = sys_.RemoveFileSpec(path);
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0);
    EXPECT_TRUE(sys_.FileExists(path));
}

TEST_F(SystemWin32, FileExists) {
    const std::u16string present = Write(u"present.txt", "x");
    EXPECT_TRUE(sys_.FileExists(present));
    EXPECT_FALSE(sys_.FileExists(dir_ + u"\\absent.txt"));
}

TEST_F(SystemWin32, ReadFileWhole) {
    struct Case {
        const char* what;
        std::string content;
        size_t maxBytes;
        int result;
    };
    const std::string big(70000, 'b');
    const Case cases[] = {
        {"small file", "#V# 1.02\r\n#X# 8000\r\n", 1024, 0},
        {"empty file", "", 1024, 0},
        {"larger than 64 KiB", big, 1 << 20, 0},
        {"exactly the limit", std::string(100, 'x'), 100, 0},
        {"over the limit", std::string(101, 'x'), 100, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = Write(u"file.bin", c.content);
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_EQ(sys_.ReadFileWhole(path, c.maxBytes, out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.content);
        }
    }
}

TEST_F(SystemWin32, ReadFileWholeFailsToOpen) {
    std::vector<uint8_t> out;
    EXPECT_EQ(sys_.ReadFileWhole(dir_ + u"\\absent.txt", 1024, out), -1);
    // A name longer than any file system takes.
    const std::u16string longPath = dir_ + u"\\" + std::u16string(MAX_PATH, u'a');
    EXPECT_EQ(sys_.ReadFileWhole(longPath, 1024, out), -1);
    EXPECT_EQ(sys_.ReadFileWhole(dir_, 1024, out), -1) << "a folder is not a file";
}

// A kit may lie in a folder whose paths pass MAX_PATH: its files are found and read whole, and
// the folder of a long path is its path up to the last backslash.
TEST_F(SystemWin32, LongPathsAreUsedWhole) {
    std::vector<std::u16string> folders;
    std::u16string folder = dir_;
    for (int i = 0; i < 3; ++i) {
        folder += u"\\" + std::u16string(120, static_cast<char16_t>(u'a' + i));
        ASSERT_TRUE(CreateDirectoryW(W(u"\\\\?\\" + folder), nullptr)) << GetLastError();
        folders.push_back(folder);
    }
    const std::u16string file = folder + u"\\UpDateMng.txt";
    ASSERT_GT(file.size(), static_cast<size_t>(MAX_PATH));
    HANDLE h = CreateFileW(W(u"\\\\?\\" + file), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, "#V# 1.02", 8, &n, nullptr);
    CloseHandle(h);

    EXPECT_TRUE(sys_.FileExists(file));
    EXPECT_FALSE(sys_.FileExists(folder + u"\\absent.txt"));
    std::vector<uint8_t> out;
    EXPECT_EQ(sys_.ReadFileWhole(file, 1024, out), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), "#V# 1.02");
    EXPECT_EQ(sys_.RemoveFileSpec(file), folder);

    DeleteFileW(W(u"\\\\?\\" + file));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        RemoveDirectoryW(W(u"\\\\?\\" + *it));
    }
}

// Only a file on a disk is one of the program's files: a pipe or a device named there is not.
TEST_F(SystemWin32, ReadFileWholeTakesDiskFilesOnly) {
    const std::u16string pipe = u"\\\\.\\pipe\\hxsys" + Number(GetCurrentProcessId());
    HANDLE server =
        CreateNamedPipeW(W(pipe), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> out;
    EXPECT_EQ(sys_.ReadFileWhole(pipe, 1024, out), -1);
    CloseHandle(server);
    EXPECT_EQ(sys_.ReadFileWhole(u"NUL", 1024, out), -1);
    EXPECT_TRUE(out.empty());
}

// No memory for the image: the file cannot be read, and the program goes on.
TEST_F(SystemWin32, ReadFileWholeWithoutMemoryForTheBuffer) {
    const std::u16string path = Write(u"image.bin", std::string(77777, 'i'));
    std::vector<uint8_t> out;
    g_failAllocationOf = 77777;
    const int result = sys_.ReadFileWhole(path, 1 << 20, out);
    g_failAllocationOf = 0;
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(sys_.ReadFileWhole(path, 1 << 20, out), 0);
    EXPECT_EQ(out.size(), 77777u);
}

// One holder of the machine-wide logger lock at a time; one that ends without releasing it
// leaves it to the next.
TEST(LoggerLockWin32, OneHolderAndAbandonedLocks) {
    hx::LockFailure why;
    const intptr_t token = hx::PlatformLockLoggers(&why);
    ASSERT_GE(token, 0);
    intptr_t other = 0;
    std::thread([&] { other = hx::PlatformLockLoggers(&why); }).join();
    EXPECT_EQ(other, -1);
    EXPECT_EQ(why.fault, hx::LockFault::Busy);
    hx::PlatformUnlockLoggers(token);
    std::thread([&] { other = hx::PlatformLockLoggers(&why); }).join();  // and never released
    EXPECT_GE(other, 0);
    const intptr_t after = hx::PlatformLockLoggers(&why);
    EXPECT_GE(after, 0);
    hx::PlatformUnlockLoggers(after);
    if (other >= 0) CloseHandle(reinterpret_cast<HANDLE>(other));
}

// Another user's copy made the mutex, and its security keeps this user out (here: a mutex whose
// access list denies everyone every access): CreateMutexW fails with access denied, which counts
// as held, never as free or as a fault.
TEST(LoggerLockWin32, AMutexThatDeniesThisUserCountsAsHeld) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    alignas(DWORD) unsigned char aclBuffer[256];
    auto* acl = reinterpret_cast<ACL*>(aclBuffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION));
    ASSERT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, GENERIC_ALL | MUTEX_ALL_ACCESS, everyone));
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    HANDLE other = CreateMutexW(&sa, FALSE, L"Global\\KPKN63Update.Logger");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\KPKN63Update.Logger");
    const DWORD openError = GetLastError();
    if (opened != nullptr) {
        // Wine opens it whatever its access list says; on Windows this user is kept out.
        CloseHandle(opened);
        CloseHandle(other);
        FreeSid(everyone);
        GTEST_SKIP() << "this system does not check a mutex's access list";
    }
    ASSERT_EQ(openError, static_cast<DWORD>(ERROR_ACCESS_DENIED));

    hx::LockFailure why;
    EXPECT_EQ(hx::PlatformLockLoggers(&why), -1);
    EXPECT_EQ(why.fault, hx::LockFault::Busy);
    CloseHandle(other);
    FreeSid(everyone);
    const intptr_t token = hx::PlatformLockLoggers(&why);
    EXPECT_GE(token, 0);
    hx::PlatformUnlockLoggers(token);
}

// What each failure of CreateMutexW means: access denied is another user's copy, never a fault.
TEST(LoggerLockWin32, WhatAFailedCreateMeans) {
    struct Case {
        DWORD error;
        hx::LockFault fault;
    };
    const Case cases[] = {
        {ERROR_ACCESS_DENIED, hx::LockFault::Busy},
        {ERROR_INVALID_HANDLE, hx::LockFault::WrongKind},
        {ERROR_TOO_MANY_OPEN_FILES, hx::LockFault::TooManyFiles},
        {ERROR_NOT_ENOUGH_MEMORY, hx::LockFault::NoMemory},
        {ERROR_NO_SYSTEM_RESOURCES, hx::LockFault::NoMemory},
        {ERROR_PATH_NOT_FOUND, hx::LockFault::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hx::win32::MutexFault(c.error), c.fault) << c.error;
    }
}

// Something that is not a mutex under the lock's name is a fault that names it, not a busy lock.
TEST(LoggerLockWin32, AnotherKindOfObjectUnderTheNameIsAFault) {
    HANDLE planted = CreateEventW(nullptr, TRUE, FALSE, L"Global\\KPKN63Update.Logger");
    ASSERT_NE(planted, nullptr);
    hx::LockFailure why;
    EXPECT_EQ(hx::PlatformLockLoggers(&why), -1);
    EXPECT_EQ(why.fault, hx::LockFault::WrongKind);
    EXPECT_EQ(why.where, u"Global\\KPKN63Update.Logger");
    CloseHandle(planted);
}

// Share mode 0: a file that another program holds open, even only for reading, does not open.
TEST_F(SystemWin32, ReadFileWholeNeedsTheFileToItself) {
    const std::u16string path = Write(u"held.txt", "content");
    struct Holder {
        DWORD access;
        DWORD share;
    };
    const Holder holders[] = {{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
                              {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
                              {GENERIC_READ, FILE_SHARE_READ}};
    for (const Holder& h : holders) {
        HANDLE held = CreateFileW(W(path), h.access, h.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::vector<uint8_t> out;
        EXPECT_EQ(sys_.ReadFileWhole(path, 1024, out), -1);
        CloseHandle(held);
    }
    // Released again, and the reader itself left nothing open.
    std::vector<uint8_t> out;
    EXPECT_EQ(sys_.ReadFileWhole(path, 1024, out), 0);
    EXPECT_EQ(sys_.ReadFileWhole(path, 1024, out), 0);
}

TEST_F(SystemWin32, MailslotRecordArrivesWhole) {
    const std::u16string name = u"\\\\.\\mailslot\\hxsystest" + Number(GetCurrentProcessId());
    HANDLE slot = CreateMailslotW(W(name), 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);

    uint8_t record[296];
    for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(i * 7);
    for (int round = 0; round < 3; ++round) {
        intptr_t h = sys_.MailslotOpen(name);
        ASSERT_NE(h, -1);
        uint32_t written = 0;
        EXPECT_TRUE(sys_.MailslotWrite(h, record, sizeof record, &written));
        EXPECT_EQ(written, sizeof record);
        sys_.MailslotClose(h);

        uint8_t got[512] = {};
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(slot, got, sizeof got, &n, nullptr));
        ASSERT_EQ(n, sizeof record);
        EXPECT_EQ(std::memcmp(got, record, sizeof record), 0);
    }
    CloseHandle(slot);
    // The viewer has gone: the client cannot open the slot any more.
    EXPECT_EQ(sys_.MailslotOpen(name), -1);
}

TEST_F(SystemWin32, MailslotAbsent) {
    EXPECT_EQ(sys_.MailslotOpen(u"\\\\.\\mailslot\\hxsystest-nobody-listens"), -1);
}

// This test program carries no string table: the compiled-in copy answers.
TEST_F(SystemWin32, LoadStringFallsBackToTheCompiledTable) {
    for (int id :
         {IDS_TITLE, IDS_GUIDE, IDS_UPDATE_FAILED, IDS_RESET_HELP2, IDS_ERR_STATUS_UNKNOWN}) {
        const std::u16string text = sys_.LoadString(id);
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_EQ(text, hx::TableString(id)) << id;
    }
    EXPECT_TRUE(sys_.LoadString(4242).empty());
}

}  // namespace
