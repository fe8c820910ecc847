// The attached loggers as SetupAPI lists them, with the calls and flags the library uses, so
// member i is the library's index i.
#include "station/win32/ports_win32.h"

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <vector>

namespace station {
namespace {

// The two driver flavours' device-interface classes.
const GUID kClasses[2] = {
    {0x483828F9, 0x87D8, 0x4176, {0x86, 0xA1, 0x89, 0x7A, 0x4A, 0x53, 0x21, 0x05}},
    {0x89E44822, 0xD3AD, 0x4713, {0xBF, 0xFB, 0x18, 0xF7, 0x0E, 0xCF, 0x29, 0x24}},
};

}  // namespace

std::vector<std::string> Win32Ports::List(int flavour) {
    std::vector<std::string> paths;
    const GUID* guid = &kClasses[flavour == 2 ? 1 : 0];
    const HDEVINFO set =
        SetupDiGetClassDevsA(guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    for (DWORD member = 0;; ++member) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, guid, member, &data)) break;
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) break;
        std::vector<unsigned char> buffer(required);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
            break;
        paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

}  // namespace station
