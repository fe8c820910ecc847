#include "sim/win32/device_registry.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the others rely on its types.
#include <setupapi.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace hxsim::win32 {

namespace {

const wchar_t* const kEnumRoot = L"SYSTEM\\CurrentControlSet\\Enum\\ROOT\\";
const wchar_t* const kClassesRoot = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\";
const wchar_t* const kPidValue = L"HxSimPid";
const wchar_t* const kClassValue = L"HxSimInterfaceClass";

// Keeps ASCII and turns any other code unit into '?', which suits messages and ASCII reference
// strings but cannot be reversed.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return s;
}

std::wstring EnumKey(const std::wstring& instance) {
    return std::wstring(kEnumRoot) + kSimDeviceId + L"\\" + instance;
}

// The interface key of instance under its class: ##?#ROOT#<DEV>#<instance>#{GUID}.
std::wstring InterfaceKey(const std::wstring& instance, const std::wstring& classGuid) {
    return std::wstring(kClassesRoot) + classGuid + L"\\##?#ROOT#" + kSimDeviceId + L"#" +
           instance + L"#" + classGuid;
}

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The size is in bytes and includes the terminator: "AB" is 3 wide characters, so 6 bytes.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          bytes) == ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

// Creates path under HKLM and sets values on it through fill.
template <typename Fill>
bool WriteKey(const std::wstring& path, Fill fill) {
    HKEY key = nullptr;
    // Volatile keys are not saved to disk, so a restart clears what a killed run left. Subkeys of
    // a volatile key must be volatile as well, which the Control key below the interface key
    // depends on.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = fill(key);
    RegCloseKey(key);
    return ok;
}

void DeleteTree(const std::wstring& path) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
}

void DeleteKeys(const std::wstring& instance, const std::wstring& classGuid) {
    // The instance key goes last: it holds the class needed to find the interface key, so a
    // cleanup cut short here can still be finished by a later run.
    if (!classGuid.empty()) DeleteTree(InterfaceKey(instance, classGuid));
    DeleteTree(EnumKey(instance));
}

bool ParseGuid(const std::wstring& text, GUID* guid) {
    unsigned long d1 = 0;
    unsigned d2 = 0, d3 = 0, b[8] = {};
    // Text such as {00000001-0002-0003-0405-060708090A0B} fills all 11 fields, with Data4 getting
    // 04 to 0B. The short and byte fields are read into unsigned variables because that is what %x
    // stores, and are narrowed afterwards.
    if (swscanf(text.c_str(), L"{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0],
                &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11) {
        return false;
    }
    guid->Data1 = d1;
    guid->Data2 = static_cast<unsigned short>(d2);
    guid->Data3 = static_cast<unsigned short>(d3);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = static_cast<unsigned char>(b[i]);
    return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (tail.size() > s.size()) return false;
    // SetupAPI may report the path in another case than the keys were written in.
    return _stricmp(s.c_str() + (s.size() - tail.size()), tail.c_str()) == 0;
}

// The device path SetupAPI gives for the present interface with reference string ref.
std::string FindDevicePath(const GUID& guid, const std::wstring& ref) {
    HDEVINFO set =
        SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return {};
    std::string found;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data);
         ++i) {
        DWORD size = 0;
        // This call only asks for the size and is expected to fail; a size too small for the
        // structure means there is no usable answer.
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
        std::vector<char> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        // cbSize is the size of the fixed structure, not of the buffer; the call fails otherwise.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr)) continue;
        const std::string path = detail->DevicePath;
        // The added backslash makes ref match the whole last component: "pipe-1" does not match a
        // path ending in "\my-pipe-1".
        if (EndsWithNoCase(path, "\\" + Narrow(ref))) found = path;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

using NtCreateSymbolicLinkObjectFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*,
                                                  UNICODE_STRING*);
using NtCloseFn = LONG(NTAPI*)(HANDLE);

FARPROC NtProc(const char* name) {
    // ntdll is loaded in every Windows process, so no LoadLibrary is needed and there is no
    // reference to release.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? GetProcAddress(ntdll, name) : nullptr;
}

// The result borrows the buffer of s, which must stay alive and unchanged while it is used.
// Lengths are in bytes without a terminator: 3 characters give 6.
UNICODE_STRING Counted(std::wstring& s) {
    UNICODE_STRING u;
    u.Length = static_cast<USHORT>(s.size() * sizeof(wchar_t));
    u.MaximumLength = u.Length;
    u.Buffer = s.data();
    return u;
}

// \??\<name> -> \Device\NamedPipe. DefineDosDevice is no use here: the link must name a
// directory-like object so that "<link>\<ref>" resolves to the pipe <ref>.
HANDLE CreatePipeLink(std::wstring name, std::string* error) {
    auto create = reinterpret_cast<NtCreateSymbolicLinkObjectFn>(
        reinterpret_cast<void*>(NtProc("NtCreateSymbolicLinkObject")));
    if (!create) {
        *error = "NtCreateSymbolicLinkObject is not available";
        return nullptr;
    }
    std::wstring linkName = L"\\??\\" + name;
    std::wstring target = L"\\Device\\NamedPipe";
    UNICODE_STRING uName = Counted(linkName);
    UNICODE_STRING uTarget = Counted(target);
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &uName;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    // The link is not created as a permanent object, so it exists only while a handle to it is
    // open. The caller must keep the returned handle as long as the path should work.
    HANDLE link = nullptr;
    const LONG status =
        create(&link, 0xF0001 /* SYMBOLIC_LINK_ALL_ACCESS */, &attributes, &uTarget);
    // Error codes have the top bit set and so are negative as a LONG; the message shows them
    // unsigned, as in 0xC0000022.
    if (status < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "cannot create the device link (status 0x%08lX)",
                      static_cast<unsigned long>(status));
        *error = text;
        return nullptr;
    }
    return link;
}

void ClosePipeLink(HANDLE link) {
    auto close = reinterpret_cast<NtCloseFn>(reinterpret_cast<void*>(NtProc("NtClose")));
    if (close && link) close(link);
}

bool ProcessAlive(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code decides.
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}

}  // namespace

DeviceRegistration::~DeviceRegistration() {
    Unregister();
}

bool DeviceRegistration::Register(const std::wstring& instance, const std::wstring& classGuid,
                                  const std::wstring& ref, std::string* error) {
    // One object holds one registration; the old one is gone even if the new one fails.
    Unregister();
    GUID guid{};
    if (!ParseGuid(classGuid, &guid)) {
        *error = "bad interface class " + Narrow(classGuid);
        return false;
    }
    const std::wstring enumKey = EnumKey(instance);
    HKEY existing = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, KEY_READ, &existing) ==
        ERROR_SUCCESS) {
        RegCloseKey(existing);
        *error = "device instance ROOT\\" + Narrow(kSimDeviceId) + "\\" + Narrow(instance) +
                 " is in use by another simulator";
        return false;
    }
    // Recorded before the first key is written, so Unregister can remove a partial set. Recording
    // them before the check above would make the destructor delete the keys of the other
    // simulator.
    instance_ = instance;
    classGuid_ = classGuid;
    const DWORD pid = GetCurrentProcessId();
    const std::wstring instanceId = std::wstring(L"ROOT\\") + kSimDeviceId + L"\\" + instance;
    const std::wstring ifaceKey = InterfaceKey(instance, classGuid);
    // Stops at the first failed write. The "#" + ref subkey gives the interface its reference
    // string, and Linked = 1 marks it active, as FindDevicePath asks for present interfaces only.
    const bool written =
        WriteKey(enumKey,
                 [&](HKEY k) {
                     return SetString(k, L"ClassGUID", classGuid) && SetDword(k, kPidValue, pid) &&
                            SetString(k, kClassValue, classGuid);
                 }) &&
        WriteKey(ifaceKey, [&](HKEY k) { return SetString(k, L"DeviceInstance", instanceId); }) &&
        WriteKey(ifaceKey + L"\\#" + ref + L"\\Control",
                 [&](HKEY k) { return SetDword(k, L"Linked", 1); });
    if (!written) {
        *error = "cannot write the device keys (HKLM)";
        Unregister();
        return false;
    }
    devicePath_ = FindDevicePath(guid, ref);
    if (devicePath_.empty()) {
        *error = "SetupAPI does not list the registered interface";
        Unregister();
        return false;
    }
    // "\\?\<name>\<ref>": the link takes <name>.
    const size_t slash = devicePath_.rfind('\\');
    std::wstring name;
    for (size_t i = 4; i < slash; ++i) name.push_back(static_cast<unsigned char>(devicePath_[i]));
    link_ = CreatePipeLink(name, error);
    if (!link_) {
        Unregister();
        return false;
    }
    return true;
}

void DeviceRegistration::Unregister() {
    if (link_) ClosePipeLink(link_);
    link_ = nullptr;
    if (!instance_.empty()) DeleteKeys(instance_, classGuid_);
    // Empty members make a second call do nothing, and an empty device path tells callers that
    // nothing is registered.
    instance_.clear();
    classGuid_.clear();
    devicePath_.clear();
}

void RemoveStaleRegistrations() {
    const std::wstring root = std::wstring(kEnumRoot) + kSimDeviceId;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Names are collected first and deleted later, since deleting keys during the enumeration
    // would shift the indexes.
    std::vector<std::wstring> instances;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // In: the capacity with terminator; out: the length without it. It must be reset each
        // round, and 256 is enough as key names have at most 255 characters.
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        instances.emplace_back(name, length);
    }
    RegCloseKey(key);
    for (const std::wstring& instance : instances) {
        DWORD pid = 0, size = sizeof pid;
        wchar_t guid[64] = {};
        DWORD guidSize = sizeof guid;
        const std::wstring path = EnumKey(instance);
        RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), kPidValue, RRF_RT_REG_DWORD, nullptr, &pid,
                     &size);
        RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), kClassValue, RRF_RT_REG_SZ, nullptr, guid,
                     &guidSize);
        // pid stays 0 when the key has no process id; such an instance is treated as stale too.
        if (pid != 0 && ProcessAlive(pid)) continue;
        DeleteKeys(instance, guid);
    }
}

}  // namespace hxsim::win32
