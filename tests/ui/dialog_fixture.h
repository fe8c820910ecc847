// A dialog on the scripted host, with simulated loggers on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "link/library_state.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "sim/backend/sim_backend.h"
#include "sim/model/logger_model.h"
#include "tests/engine/fake_system.h"
#include "tests/ui/script_host.h"
#include "ui/update_dlg.h"

namespace hxtest {

// A control file that passes the start-up check. The dialog's title shows the #V# value, here
// 1.02.
inline constexpr const char* kControlFile =
    "#V# 1.02\r\n#X# 00010000\r\n#Y# 1234\r\n#E# ABCD\r\n#C# 42\r\n";

// A file of the program's folder; the fake system's program lies in "C:\Kit".
inline std::u16string InKit(const std::u16string& name) {
    return u"C:\\Kit\\" + name;
}

inline std::u16string Text(int id) {
    return hx::TableString(id);
}

// Seven is odd, so the pattern repeats only after 256 bytes and neighbouring 128-byte blocks
// differ: block 0 starts with 3, block 1 with 131. Block 2 starts with 3 again.
inline std::vector<uint8_t> Image(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hx::SetClock(&clock);
        hxlink::SetBackend(&lockstep);
        hxlink::ResetLibrary();
        // No trace viewer listens.
        system.mailslotPresent = false;
        hx::SetSystem(&system);
        // These globals outlive a test, so whatever the last one left is wiped.
        g_nUpdateStatus.store(0);
        g_nFoundDevice = -1;
        g_bTraceEnabled = 0;
        system.PutFile(InKit(u"UpDateMng.txt"), kControlFile);
        system.PutFile(InKit(u"GM-3hx_Firm.bin"), Image(3 * 128));
    }

    void TearDown() override {
        // The dialog goes first, while the clock, backend and system it may use are still
        // installed.
        dlg.reset();
        hx::SetSystem(nullptr);
        hxlink::SetBackend(nullptr);
        hx::SetClock(nullptr);
    }

    // Models 26 and 27 count as targets in these tests, 30 and 40 do not. The model is shared with
    // the backend, so a test can still read it after Detach.
    std::shared_ptr<hxsim::LoggerModel> AttachLogger(const std::string& name,
                                                     uint32_t modelCode = 26,
                                                     std::vector<hxsim::Fault> faults = {}) {
        hxsim::LoggerConfig config;
        config.name = name;
        config.modelCode = modelCode;
        config.faults = std::move(faults);
        auto model = std::make_shared<hxsim::LoggerModel>(config);
        backend.Attach(name, hxlink::DriverMode::SynchronousPipes, model);
        return model;
    }

    // The dialog after a start-up that went well.
    CKPKN63UpdateDlg& Open() {
        dlg = std::make_unique<CKPKN63UpdateDlg>(host);
        host.Attach(dlg.get());
        EXPECT_TRUE(dlg->OnInitDialog());
        return *dlg;
    }

    // Records made after the first `from` ones.
    std::vector<Record> Since(size_t from) const {
        std::vector<Record> all = host.Records();
        // The clamp turns a mark beyond the end into an empty result.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    // The order matters: later members are built from earlier ones, and destruction runs
    // backwards, so the dialog dies before the host it refers to.
    hx::VirtualClock time;
    hxlink::sim::SimBackend backend{time};
    ScriptHost host{time};
    LockstepClock clock{time, host};
    LockstepBackend lockstep{backend, host};
    FakeSystem system;
    std::unique_ptr<CKPKN63UpdateDlg> dlg;
};

}  // namespace hxtest
