// The engine's system layer on Windows: module path, shell path functions, files, the mailslot
// client, the string table from the program's resources.
#include <shlwapi.h>
#include <windows.h>
// The seam's method name, not the ANSI/wide switch macro.
#undef LoadString

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/system.h"
#include "res/resource.h"
#include "res/string_table.h"

namespace hx {

EngineSystem& PlatformSystem();

namespace {

const wchar_t* W(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

std::u16string U(const wchar_t* s, size_t n) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), n);
}

DWORD WINAPI NothingToDo(void*) {
    return 0;
}

// A path of MAX_PATH characters or more, in the form that the file functions take whole on
// every Windows, whether or not the system lets long-path-aware programs use plain ones.
std::u16string Extended(const std::u16string& path) {
    if (path.size() < MAX_PATH || path.rfind(u"\\\\?\\", 0) == 0) return path;
    if (path.rfind(u"\\\\", 0) == 0) return u"\\\\?\\UNC\\" + path.substr(2);
    return u"\\\\?\\" + path;
}

class Win32System final : public EngineSystem {
  public:
    std::u16string ModuleFileName() override {
        // A result that fills the buffer was cut: try again larger, so the engine sees the path
        // whole and can tell that it does not fit.
        for (DWORD size = MAX_PATH; size < 65536; size *= 2) {
            std::vector<wchar_t> buf(size);
            const DWORD n = GetModuleFileNameW(nullptr, buf.data(), size);
            if (n == 0) return {};
            if (n < size) return U(buf.data(), n);
        }
        return {};
    }

    std::u16string RemoveFileSpec(const std::u16string& path) override {
        if (path.size() < MAX_PATH) {
            wchar_t buf[MAX_PATH] = {};
            path.copy(reinterpret_cast<char16_t*>(buf), path.size());
            PathRemoveFileSpecW(buf);
            return U(buf, wcsnlen(buf, MAX_PATH));
        }
        // The shell's function stops at MAX_PATH: a long path loses its last component here,
        // as the shell would take it off a short one.
        const size_t slash = path.find_last_of(u"\\/");
        return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    }

    bool FileExists(const std::u16string& path) override {
        if (path.size() < MAX_PATH) return PathFileExistsW(W(path)) != FALSE;
        return GetFileAttributesW(W(Extended(path))) != INVALID_FILE_ATTRIBUTES;
    }

    int ReadFileWhole(const std::u16string& path, size_t maxBytes,
                      std::vector<uint8_t>& out) override {
        HANDLE h = CreateFileW(W(Extended(path)), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return -1;
        // Only a file on a disk: a pipe, console or other device named there is not one.
        if (GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            return -1;
        }
        const int result = ReadOpened(h, maxBytes, out);
        CloseHandle(h);
        return result;
    }

    intptr_t MailslotOpen(const std::u16string& name) override {
        HANDLE h = CreateFileW(W(name), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return -1;
        return reinterpret_cast<intptr_t>(h);
    }

    bool MailslotWrite(intptr_t handle, const void* data, uint32_t length,
                       uint32_t* written) override {
        DWORD n = 0;
        BOOL ok = WriteFile(reinterpret_cast<HANDLE>(handle), data, length, &n, nullptr);
        if (written) *written = n;
        return ok != FALSE;
    }

    void MailslotClose(intptr_t handle) override { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

    std::u16string LoadString(int id) override {
        // With a buffer size of 0 LoadStringW hands out a pointer into the resource itself.
        const wchar_t* text = nullptr;
        int n = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id),
                            reinterpret_cast<LPWSTR>(&text), 0);
        if (n > 0 && text) return U(text, static_cast<size_t>(n));
        // A module without the table (a test program) uses the compiled-in copy.
        return TableString(id);
    }

  private:
    // Reads exactly the size the file reported into a buffer of that size.
    static int ReadOpened(HANDLE h, size_t maxBytes, std::vector<uint8_t>& out) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h, &size) || size.QuadPart < 0 ||
            static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
            return -2;
        }
        std::vector<uint8_t> data;
        try {
            data.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::bad_alloc&) {
            return -2;  // no memory for it: the image cannot be read, not the end of the program
        } catch (const std::length_error&) {
            return -2;
        }
        size_t done = 0;
        while (done < data.size()) {
            const DWORD chunk = static_cast<DWORD>(
                (data.size() - done) > 0x10000000 ? 0x10000000 : (data.size() - done));
            DWORD got = 0;
            if (!ReadFile(h, data.data() + done, chunk, &got, nullptr) || got == 0) return -2;
            done += got;
        }
        out = std::move(data);
        return 0;
    }
};

}  // namespace

EngineSystem& PlatformSystem() {
    static Win32System system;
    return system;
}

// Handles run to millions on Windows; what can be short is the address space for the stacks of
// the two threads an update runs (the worker and the trace's sender), so both are tried at once.
int PlatformMissingResource() {
    constexpr int kThreads = 2;
    HANDLE threads[kThreads] = {};
    int started = 0;
    for (; started < kThreads; ++started) {
        threads[started] = CreateThread(nullptr, 0, &NothingToDo, nullptr, 0, nullptr);
        if (threads[started] == nullptr) break;
    }
    for (int i = 0; i < started; ++i) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    return started < kThreads ? IDS_NO_THREAD : 0;
}

}  // namespace hx
