#include "sim/win32/regular_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>

#include "platform/win32/text_out.h"
#include "sim/model/replay_run.h"

namespace hxsim::win32 {

namespace {

bool Fail(std::string* error, std::string words) {
    *error = std::move(words);
    return false;
}

std::string SystemError(DWORD code) {
    return "it cannot be opened (error " + std::to_string(code) + ")";
}

}  // namespace

bool ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                     std::string* error) {
    const std::wstring wide = hx::win32::WideOf(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Fail(error, "it is a directory, not a regular file");
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(error, SystemError(GetLastError()));
    bool ok = false;
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK) {
        Fail(error, "it is a device or a pipe, not a regular file");
    } else if (!GetFileSizeEx(h, &size)) {
        Fail(error, SystemError(GetLastError()));
    } else if (static_cast<uint64_t>(size.QuadPart) > limit) {
        Fail(error, FileTooLarge(static_cast<uint64_t>(size.QuadPart), limit));
    } else {
        const ReadSome readSome = [h](uint8_t* into, size_t room, std::string* why) -> int64_t {
            DWORD n = 0;
            if (ReadFile(h, into, static_cast<DWORD>(std::min<size_t>(room, 1u << 20)), &n,
                         nullptr))
                return n;
            *why = "it cannot be read (error " + std::to_string(GetLastError()) + ")";
            return -1;
        };
        ok = ReadAtMost(readSome, static_cast<size_t>(size.QuadPart), limit, bytes, error);
    }
    CloseHandle(h);
    return ok;
}

std::string NotRegularFile(const std::string& path) {
    const std::wstring wide = hx::win32::WideOf(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a link";
    }
    // Device names (NUL, CON, COM1, \\.\...) need not show in the attributes: ask the handle.
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK ? std::string() : "a device or a pipe";
}

}  // namespace hxsim::win32
