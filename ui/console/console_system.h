// The system layer on the console: the platform's, except that message boxes (the dialog's and
// the worker's) are shown by the console host and take their answer from the user's input.
#pragma once

#include "engine/system.h"
#include "ui/console/console_host.h"

namespace hx::console {

class ConsoleSystem final : public hx::EngineSystem {
  public:
    ConsoleSystem(hx::EngineSystem& base, ConsoleHost& host) : base_(base), host_(host) {}

    std::u16string ModuleFileName() override { return base_.ModuleFileName(); }
    std::u16string RemoveFileSpec(const std::u16string& path) override {
        return base_.RemoveFileSpec(path);
    }
    bool FileExists(const std::u16string& path) override { return base_.FileExists(path); }
    int ReadFileWhole(const std::u16string& path, size_t maxBytes,
                      std::vector<uint8_t>& out) override {
        return base_.ReadFileWhole(path, maxBytes, out);
    }
    intptr_t MailslotOpen(const std::u16string& name) override { return base_.MailslotOpen(name); }
    bool MailslotWrite(intptr_t handle, const void* data, uint32_t length,
                       uint32_t* written) override {
        return base_.MailslotWrite(handle, data, length, written);
    }
    void MailslotClose(intptr_t handle) override { base_.MailslotClose(handle); }
    bool MailslotDrain(uint32_t limitMs) override { return base_.MailslotDrain(limitMs); }
    std::u16string LoadString(int id) override { return base_.LoadString(id); }
    hx::MbResult MessageBox(const std::u16string& text, hx::MbButtons buttons,
                            hx::MbIcon icon) override {
        return host_.ShowBox(text, buttons, icon);
    }

  private:
    hx::EngineSystem& base_;
    ConsoleHost& host_;
};

}  // namespace hx::console
