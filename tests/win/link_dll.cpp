#include "tests/win/link_dll.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tests/win/sim_process.h"

namespace hxtest::win {

namespace {

template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn* out, std::string* error) {
    FARPROC p = GetProcAddress(module, name);
    if (!p) {
        *error = std::string("HxLinkKit.dll does not export ") + name;
        return false;
    }
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
    return true;
}

}  // namespace

LinkDll::~LinkDll() {
    Unload();
}

bool LinkDll::Load(std::string* error) {
    Unload();
    const std::string path = ExeDir() + "\\HxLinkKit.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Stored before the first Bind: when an export is missing and the && chain stops there, the
    // destructor or the next Load still frees the library.
    module_ = module;
    return Bind(module, "HxLinkKit_GetConnectNum", &GetConnectNum, error) &&
           Bind(module, "HxLinkKit_OpenDevice", &OpenDevice, error) &&
           Bind(module, "HxLinkKit_CloseDevice", &CloseDevice, error) &&
           Bind(module, "HxLinkKit_SndData", &SndData, error) &&
           Bind(module, "HxLinkKit_RcvData", &RcvData, error) &&
           Bind(module, "HxLinkKit_VendReq", &VendReq, error);
}

void LinkDll::Unload() {
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
    GetConnectNum = nullptr;
    OpenDevice = nullptr;
    CloseDevice = nullptr;
    SndData = nullptr;
    RcvData = nullptr;
    VendReq = nullptr;
}

}  // namespace hxtest::win
