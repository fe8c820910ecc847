#include "ui/update_app.h"

#include "ui/update_dlg.h"

bool CKPKN63UpdateApp::InitInstance() {
    host_.InitCommonControls();
    host_.SetRegistryKey(kSettingsRoot);
    CKPKN63UpdateDlg dlg(host_);
    // The dialog's result is not looked at: whichever way it ended, the program ends.
    host_.RunModal(dlg);
    return false;
}
