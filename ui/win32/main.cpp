// KPKN63Update.exe: the application object runs the update dialog; when it closes, the program
// ends.
#include "ui/update_dlg.h"
#include "ui/win32/win32_host.h"

namespace {

hx::win32::Win32DialogHost g_host;
CKPKN63UpdateApp theApp(g_host);

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    theApp.InitInstance();
    return 0;
}
