/*
 * Opens new and appended files as C streams and does the path work around them: removing files,
 * making folders, joining names and finding the program's folder. UTF-8 paths are widened for the
 * Windows calls. Both open functions create a Windows handle and pass it to Wrap, which makes it a
 * stream the caller closes with fclose.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>

#include "res/string_table.h"
#include "station/files.h"

namespace station {
namespace {

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = hx::Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

// Each failure closes the current owner: the handle until the descriptor exists, then the
// descriptor, which closes the handle with it.
std::FILE* Wrap(HANDLE h, int flags, const char* mode) {
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, mode);
    if (f == nullptr) _close(fd);
    return f;
}

}  // namespace

std::FILE* OpenNewFile(const std::string& path) {
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Wrap(h, _O_BINARY, "wb");
}

std::FILE* OpenAppend(const std::string& path) {
    // With append access alone, Windows puts each write at the end of the file. A missing file is
    // created.
    const HANDLE h = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A pipe or a device such as NUL can open too, but is refused.
    if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return nullptr;
    }
    return Wrap(h, _O_BINARY | _O_APPEND, "ab");
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(Wide(path).c_str()) != 0;
}

bool MakeFolder(const std::string& dir) {
    if (dir.empty()) return false;
    const DWORD attributes = GetFileAttributesW(Wide(dir).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = dir.find_last_of("\\/");
    // The colon test stops the recursion at a drive root: for "C:\logs" no attempt is made to
    // create "C:".
    if (cut != std::string::npos && cut > 0 && dir[cut - 1] != ':' &&
        !MakeFolder(dir.substr(0, cut)))
        return false;
    return CreateDirectoryW(Wide(dir).c_str(), nullptr) != 0 ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string JoinFile(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '\\' || dir.back() == '/' ? dir + name : dir + "\\" + name;
}

std::string ProgramFolder() {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return ".";
    std::u16string path(buffer.data(), buffer.data() + n);
    const size_t cut = path.find_last_of(u"\\/");
    // Drops the separator too: "C:\app\x.exe" gives "C:\app".
    if (cut != std::u16string::npos) path.resize(cut);
    return hx::Utf16ToUtf8(path);
}

std::u16string EngineFilePath(const std::string& dir, const std::u16string& name) {
    return hx::Utf8ToUtf16(dir) + u"\\" + name;
}

}  // namespace station
