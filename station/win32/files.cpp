/*
 * Handles the station's files on Windows: new files, folders, paths and a results file that takes
 * one record at a time. UTF-8 paths are widened for the wide Windows calls. The results file
 * travels as an integer holding its handle: OpenResults gives it, AppendResult and ResultsEndTorn
 * use it, and CloseResults ends it. Appending measures the file, writes at that size, flushes, and
 * on failure cuts the file back to the same size. Faults reach the caller as a general kind plus
 * the Windows error code.
 */
#include "station/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <vector>

#include "res/string_table.h"

namespace station {
namespace {

// On Windows wchar_t is a 16-bit UTF-16 unit, so the units are copied one for one and surrogate
// pairs survive.
std::wstring Wide(const std::string& utf8) {
    const std::u16string text = hx::Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

// Takes ownership of h, also on failure. Once _open_osfhandle succeeds the descriptor owns the
// handle, so from there on _close must release it and CloseHandle would close it twice.
std::FILE* FileFromHandle(HANDLE h, int flags, const char* mode) {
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

// CREATE_NEW fails if the path exists, so an existing file is left as it was and the result is
// null. Others may read the file while it is being written.
std::FILE* OpenNewFile(const std::string& path) {
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return FileFromHandle(h, _O_BINARY, "wb");
}

namespace {

FileFault FaultOf(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return FileFault::NoAccess;
        case ERROR_PATH_NOT_FOUND:
            return FileFault::NoFolder;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileFault::DiskFull;
        case ERROR_FILE_TOO_LARGE:
            return FileFault::TooLarge;
        case ERROR_TOO_MANY_OPEN_FILES:
            return FileFault::TooManyFiles;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return FileFault::NoMemory;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return FileFault::Busy;
        case ERROR_PIPE_BUSY:
            return FileFault::NotAFile;
        case ERROR_CRC:
        case ERROR_IO_DEVICE:
            return FileFault::Io;
        default:
            return FileFault::Other;
    }
}

// why may be null when the caller wants no reason. An error of 0 goes with faults found by the
// station's own checks rather than by a failed call.
void SetFault(FileError* why, FileFault fault, DWORD error) {
    if (why == nullptr) return;
    why->fault = fault;
    why->error = static_cast<int>(error);
}

// Splits the offset into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1. On a
// handle opened without overlapped mode, the transfer still waits, but starts at this offset
// instead of the file pointer.
OVERLAPPED OverlappedAt(int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
}

bool SizeOf(HANDLE h, int64_t* size) {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(h, &n)) return false;
    *size = n.QuadPart;
    return true;
}

// Sets the end of the file directly, without moving the file pointer.
bool TruncateTo(HANDLE h, int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// "\\.\" names a device or a pipe, never a file; opening a pipe would connect to its server.
bool DeviceNamespace(const std::string& path) {
    // A path shorter than four characters just gives a shorter head, which cannot match. Slashes
    // are folded first because Windows takes "//./" for the same prefix.
    std::string head = path.substr(0, 4);
    for (char& c : head) {
        if (c == '/') c = '\\';
    }
    return head == "\\\\.\\";
}

}  // namespace

// Returns -1 on failure; otherwise the caller owns the handle and passes it to CloseResults.
intptr_t OpenResults(const std::string& path, FileError* why) {
    if (DeviceNamespace(path)) {
        SetFault(why, FileFault::NotAFile, 0);
        return -1;
    }
    // A folder is caught here because opening one below would fail as access denied and be
    // reported as NoAccess. A missing file has no attributes either, and goes on to be created.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetFault(why, FileFault::NotAFile, 0);
        return -1;
    }
    // Read as well, to see whether the file ends in a torn line. Others may read meanwhile, no
    // one else may write: every record lands at the end this station knows.
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetFault(why, FaultOf(error), error);
        return -1;
    }
    // A named pipe, NUL, CON or a printer port keeps no record.
    FILE_STANDARD_INFO info{};
    if (GetFileType(h) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) || info.Directory) {
        CloseHandle(h);
        SetFault(why, FileFault::NotAFile, 0);
        return -1;
    }
    return reinterpret_cast<intptr_t>(h);
}

bool ResultsEndTorn(intptr_t handle) {
    const auto h = reinterpret_cast<HANDLE>(handle);
    int64_t size = 0;
    // An empty file has no last line to be torn, and size - 1 would be negative. A size or read
    // that fails also counts as not torn.
    if (!SizeOf(h, &size) || size == 0) return false;
    char last = '\n';
    DWORD got = 0;
    OVERLAPPED at = OverlappedAt(size - 1);
    return ReadFile(h, &last, 1, &got, &at) && got == 1 && last != '\n';
}

// text must bring its own final newline, or the next append will find the file torn. torn must not
// be null; it tells how the file ended before this record, even if the append then fails.
bool AppendResult(intptr_t handle, const std::string& text, bool* torn, FileError* why) {
    const auto h = reinterpret_cast<HANDLE>(handle);
    *torn = false;
    int64_t size = 0;
    if (!SizeOf(h, &size)) {
        const DWORD error = GetLastError();
        SetFault(why, FaultOf(error), error);
        return false;
    }
    *torn = ResultsEndTorn(handle);
    // The extra newline closes the torn line, so the new record starts on its own. With a torn
    // file of 100 bytes and a text of 20, 21 bytes go out at offset 100.
    const std::string line = *torn ? "\n" + text : text;
    DWORD written = 0;
    OVERLAPPED at = OverlappedAt(size);
    bool ok = WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, &at) &&
              written == line.size();
    DWORD error = ok ? 0 : GetLastError();
    // On the disk before the next logger is counted as recorded.
    if (ok && !FlushFileBuffers(h)) {
        error = GetLastError();
        ok = false;
    }
    // size was taken before the write, so the cut also removes the newline added for a torn end.
    // error is already saved, since these calls may change the last error.
    if (ok) return true;
    // What went out of a record that failed is taken back, so no line stays torn.
    if (TruncateTo(h, size)) FlushFileBuffers(h);
    SetFault(why, error == 0 ? FileFault::DiskFull : FaultOf(error), error);
    return false;
}

void CloseResults(intptr_t handle) {
    // -1 is what a failed OpenResults returns, so its result can be passed on unchecked.
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(Wide(path).c_str()) != 0;
}

// Creates missing parents first, by recursion. For "C:\a\b" it calls itself with "C:\a"; there the
// separator follows a colon, so it stops, and "C:\a" and then "C:\a\b" are created. A path that
// already exists succeeds only if it is a folder.
bool MakeFolder(const std::string& dir) {
    if (dir.empty()) return false;
    const DWORD attributes = GetFileAttributesW(Wide(dir).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = dir.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0 && dir[cut - 1] != ':' &&
        !MakeFolder(dir.substr(0, cut)))
        return false;
    // Someone else may create the folder after the check above; that counts as success.
    return CreateDirectoryW(Wide(dir).c_str(), nullptr) != 0 ||
           GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string JoinFile(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '\\' || dir.back() == '/' ? dir + name : dir + "\\" + name;
}

std::string ProgramFolder() {
    // Room for the longest path Windows allows, 32767 characters, and its terminator. A result
    // that fills the buffer was cut short, and is answered with "." like a failure.
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return ".";
    std::u16string path(buffer.data(), buffer.data() + n);
    const size_t cut = path.find_last_of(u"\\/");
    if (cut != std::u16string::npos) path.resize(cut);
    return hx::Utf16ToUtf8(path);
}

std::u16string EngineFilePath(const std::string& dir, const std::u16string& name) {
    return hx::Utf8ToUtf16(dir) + u"\\" + name;
}

}  // namespace station
