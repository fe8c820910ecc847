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

std::u16string hx::AppTitleFromPath(const std::u16string& modulePath) {
    const size_t slash = modulePath.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? modulePath : modulePath.substr(slash + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}
