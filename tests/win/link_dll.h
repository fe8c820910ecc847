// HxLinkKit.dll loaded by name for one test: each load is a fresh library (connection table,
// driver flavour), as in a new process, and each export is found by its undecorated name.
#pragma once

#include <cstdint>
#include <string>

namespace hxtest::win {

struct LinkDll {
    using GetConnectNumFn = int32_t (*)();
    using IndexFn = int32_t (*)(int32_t);
    using CloseFn = void (*)(int32_t);
    using SndFn = int32_t (*)(int32_t, const unsigned char*, int32_t);
    using RcvFn = int32_t (*)(int32_t, unsigned char*, int32_t, uint32_t*, int32_t);
    using VendFn = int32_t (*)(int32_t, int32_t);

    GetConnectNumFn GetConnectNum = nullptr;
    IndexFn OpenDevice = nullptr;
    CloseFn CloseDevice = nullptr;
    SndFn SndData = nullptr;
    RcvFn RcvData = nullptr;
    VendFn VendReq = nullptr;

    LinkDll() = default;
    ~LinkDll();  // Unload()
    LinkDll(const LinkDll&) = delete;
    LinkDll& operator=(const LinkDll&) = delete;

    // Loads the DLL beside this program; false with *error when it or an export is missing.
    bool Load(std::string* error);
    void Unload();

  private:
    void* module_ = nullptr;
};

}  // namespace hxtest::win
