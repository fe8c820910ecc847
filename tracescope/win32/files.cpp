// The viewer's files on Windows.
#include "tracescope/files.h"

#include <windows.h>

#include <string>

#include "engine/system.h"
#include "platform/win32/text_out.h"

namespace tracescope {

// Made by OpenInputFile and freed by CloseInputFile. The size is the one found at opening; a file
// that grows later can yield more bytes than it says.
struct InputFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int64_t size = 0;
};

struct OutputFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

// Common errors get the wording known from POSIX systems; others keep their number, such as "error
// 32".
std::string ErrorText(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
            return "Permission denied";
        case ERROR_DISK_FULL:
            return "No space left on device";
        default:
            return "error " + std::to_string(static_cast<unsigned long>(err));
    }
}

// Writes until all is out, as one WriteFile may take less than asked. On failure the parts already
// written stay in the file; a size of 0 succeeds without a write.
bool WriteHandle(HANDLE h, const void* data, size_t size, std::string& error) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        // At most 1 MiB a call, which also keeps the size_t within a DWORD: 2.5 MiB goes out as 1,
        // 1 and 0.5.
        const DWORD chunk = static_cast<DWORD>(size - done > 1u << 20 ? 1u << 20 : size - done);
        DWORD n = 0;
        // A write that takes 0 bytes counts as a failure, or the loop would not end.
        if (!WriteFile(h, p + done, chunk, &n, nullptr) || n == 0) {
            error = ErrorText(GetLastError());
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace

InputFile* OpenInputFile(const std::string& path, std::string& error) {
    // Sharing for writing lets a file be read while another program still writes it. The backup
    // flag is what lets a directory be opened at all; without it the call fails with access
    // denied, and the clearer message below would not be reached.
    const HANDLE h = CreateFileW(hx::win32::WideOf(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = ErrorText(GetLastError());
        return nullptr;
    }
    // Zeroed because the attributes are read even when the type test fails first and the info call
    // is skipped.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                    ? "it is a directory, not a regular file"
                    : "it is not a regular file";
        CloseHandle(h);
        return nullptr;
    }
    auto* f = new InputFile;
    f->handle = h;
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296.
    f->size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    return f;
}

// Returns the bytes read, 0 at the end of the file, -1 on failure. A call gives at most 1 MiB
// however large the room, so a short read is not the end; call until 0.
int64_t ReadInput(InputFile* file, uint8_t* into, size_t room, std::string& error) {
    const DWORD ask = static_cast<DWORD>(room > 1u << 20 ? 1u << 20 : room);
    DWORD got = 0;
    if (!ReadFile(file->handle, into, ask, &got, nullptr)) {
        error = ErrorText(GetLastError());
        return -1;
    }
    return got;
}

int64_t InputSize(InputFile* file) {
    return file->size;
}

void CloseInputFile(InputFile* file) {
    if (file == nullptr) return;
    CloseHandle(file->handle);
    delete file;
}

OutputFile* OpenAppendFile(const std::string& path, std::string& error) {
    // With append access alone, writes go to the end of the file whatever its length. Others may
    // read it meanwhile, but a second open for writing is refused.
    const HANDLE h = CreateFileW(hx::win32::WideOf(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = ErrorText(GetLastError());
        return nullptr;
    }
    auto* f = new OutputFile;
    f->handle = h;
    return f;
}

bool WriteOutput(OutputFile* file, const void* data, size_t size, std::string& error) {
    return WriteHandle(file->handle, data, size, error);
}

// The object is gone after this call even when it returns false, so it must not be closed again.
// Null counts as success.
bool CloseOutputFile(OutputFile* file, std::string& error) {
    if (file == nullptr) return true;
    const bool ok = CloseHandle(file->handle) != 0;
    if (!ok) error = ErrorText(GetLastError());
    delete file;
    return ok;
}

// Writes beside the target and then renames, so a failure on the way leaves an existing target as
// it was.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error) {
    const std::wstring target = hx::win32::WideOf(path);
    const std::wstring part = target + L".part";
    // Replaces a .part left by an earlier run; no one else can open it while it is written.
    const HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = ErrorText(GetLastError());
        return false;
    }
    bool ok = WriteHandle(h, bytes.data(), bytes.size(), error);
    // The bytes are forced to disk before the rename, so the target's name does not come to stand
    // for data still in the cache.
    if (ok && !FlushFileBuffers(h)) {
        error = ErrorText(GetLastError());
        ok = false;
    }
    // Must come before the move: the handle shares nothing, so renaming the file while it is open
    // would fail.
    CloseHandle(h);
    if (ok && !MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = ErrorText(GetLastError());
        ok = false;
    }
    if (!ok) DeleteFileW(part.c_str());
    return ok;
}

std::string SystemDescription() {
    // GetVersionEx answers what the manifest claims; ntdll tells the truth.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is loaded in each Windows process; this takes no reference, so nothing is freed.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    OSVERSIONINFOW v{};
    // The call needs the structure's size set beforehand.
    v.dwOSVersionInfoSize = sizeof v;
    auto fn = ntdll != nullptr ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(
                                     GetProcAddress(ntdll, "RtlGetVersion")))
                               : nullptr;
    // A status other than 0 means failure; the name then goes without numbers. Otherwise the text
    // reads like "Windows 10.0.19045".
    if (fn == nullptr || fn(&v) != 0) return "Windows";
    std::string text = "Windows " + std::to_string(v.dwMajorVersion) + "." +
                       std::to_string(v.dwMinorVersion) + "." + std::to_string(v.dwBuildNumber);
    if (ntdll != nullptr &&
        GetProcAddress(ntdll, "wine_get_version") != nullptr) {  // say so: wine is no Windows
        using WineVersionFn = const char*(CDECL*)();
        auto wine = reinterpret_cast<WineVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
        text += std::string(" (wine ") + wine() + ")";
    }
    return text;
}

// The engine's: the system's BCrypt provider.
bool Sha256(const uint8_t* data, size_t size, std::array<uint8_t, 32>& digest) {
    return hx::PlatformSha256(data, size, digest);
}

bool SlashHelp() {
    return true;
}

}  // namespace tracescope
