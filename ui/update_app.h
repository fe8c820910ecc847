// The application object: start-up of the program around the one modal dialog.
#pragma once

#include <string>

#include "ui/host.h"

namespace hx {

// The application's title, the caption of every message box: the program's file name without
// its folder and extension.
std::u16string AppTitleFromPath(const std::u16string& modulePath);

}  // namespace hx

class CKPKN63UpdateApp {
  public:
    explicit CKPKN63UpdateApp(hx::DialogHost& host) : host_(host) {}

    // Prepares the framework, gives it the settings root, constructs the dialog and runs it
    // modally. Returns false: the program ends once the dialog has closed, without a message
    // loop of its own.
    bool InitInstance();

    static constexpr const char16_t* kSettingsRoot = u"ORVANT CORPORATION";

  private:
    hx::DialogHost& host_;
};
