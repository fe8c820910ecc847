// Entry point of HxLinkKit.dll: a fresh connection table for every process that loads it.
#include "link/os/backend.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    // Nothing at detach: handles still open then belong to a process that is going away.
    if (reason == DLL_PROCESS_ATTACH) hxlink::OnProcessAttach();
    return TRUE;
}
