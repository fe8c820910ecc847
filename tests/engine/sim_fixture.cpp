/*
 * Puts the engine on a virtual clock, a simulated link and a fake system layer for the length of
 * one test, and gives it known update parameters. Attach builds a logger from its description,
 * tells it which parameters to expect and keeps a pointer to it, so that TearDown can ask every
 * logger for protocol violations. These replacements are process-wide, so TearDown puts each of
 * them back to null. Summary makes the recorded trace short enough to compare.
 */
#include "tests/engine/sim_fixture.h"

namespace hxtest {

void EngineOnSim::SetUp() {
    hx::SetClock(&clock_);
    hxlink::SetBackend(&backend_);
    hxlink::ResetLibrary();
    hx::SetSystem(&sys_);
    dlg_.versionText = u"1.02";
    dlg_.valX = 0x08004000;
    dlg_.valY = 0x1F;
    dlg_.valE = 0x10;
    dlg_.valC = 25;
    g_pMainDlg = &dlg_;
    g_bTraceEnabled = 1;
    g_nFoundDevice = 0;
    g_nUpdateStatus.store(0);
    startMs_ = clock_.NowMs();
}

void EngineOnSim::TearDown() {
    // Whatever a test looks at, the loggers judged every frame the updater sent.
    for (const auto& model : models_) {
        const hxsim::Received got = model->Snapshot();
        EXPECT_EQ(0, got.violations) << model->Config().name << ": " << got.firstViolation;
    }
    models_.clear();
    backend_.DetachAll();
    hxlink::ResetLibrary();
    hxlink::SetBackend(nullptr);
    hx::SetSystem(nullptr);
    hx::SetClock(nullptr);
    g_pMainDlg = nullptr;
    g_bTraceEnabled = 0;
}

std::shared_ptr<hxsim::LoggerModel> EngineOnSim::Attach(const std::string& description) {
    hxsim::LoggerConfig config;
    std::string error;
    EXPECT_TRUE(hxsim::ParseLoggerDescription(description, &config, &error))
        << description << ": " << error;
    // What SetUp's update parameters must put into the write commands ("1.02" is 102).
    hxsim::UpdateExpectations& e = config.expect;
    // A value given in the description wins; only those left unset are filled from the dialog. A
    // test that changes dlg_ must do so before it attaches a logger.
    if (!e.loadAddress) e.loadAddress = static_cast<uint32_t>(dlg_.valX);
    if (!e.valY) e.valY = static_cast<uint32_t>(dlg_.valY);
    if (!e.firstValue) e.firstValue = static_cast<uint32_t>(dlg_.valE);
    if (!e.valC) e.valC = static_cast<uint32_t>(dlg_.valC);
    if (!e.versionNo && dlg_.versionText == u"1.02") e.versionNo = 102;
    auto model = std::make_shared<hxsim::LoggerModel>(config);
    models_.push_back(model);
    backend_.Attach(config.name, hxlink::DriverModeFromNumber(config.flavour), model);
    return model;
}

namespace {

// A dump line is up to 16 groups of two lower-case hex digits and a space, hence at most 48
// characters, such as "0a ff ". An empty message passes too, which is needed because a dump of 16
// or 64 bytes ends with an empty line.
bool IsDumpLine(const std::u16string& m) {
    if (m.size() % 3 != 0 || m.size() > 48) return false;
    for (size_t i = 0; i < m.size(); ++i) {
        const char16_t c = m[i];
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        if (i % 3 == 2 ? c != u' ' : !hex) return false;
    }
    return true;
}

}  // namespace

// Dumps that follow each other without text between them merge into one entry: a frame and its
// answer of five lines each give "dump:10".
std::vector<std::string> Summary(const std::vector<std::u16string>& messages) {
    std::vector<std::string> out;
    size_t run = 0;
    for (const auto& m : messages) {
        if (IsDumpLine(m)) {
            ++run;
            continue;
        }
        if (run != 0) out.push_back("dump:" + std::to_string(run));
        run = 0;
        out.push_back(Narrow(m));
    }
    // A dump at the very end has no text after it to close the run.
    if (run != 0) out.push_back("dump:" + std::to_string(run));
    return out;
}

}  // namespace hxtest
