// Start-up of the application around the modal dialog.
#include <gtest/gtest.h>

#include "tests/ui/dialog_fixture.h"
#include "ui/update_dlg.h"

namespace hxtest {
namespace {

// Keeps only the kind of each call, so a start-up sequence can be compared without its texts and
// ids; those are checked apart.
std::vector<Call> Calls(const std::vector<Record>& records) {
    std::vector<Call> out;
    for (const Record& r : records) out.push_back(r.call);
    return out;
}

TEST_F(DialogTest, StartUpRunsTheDialogModallyAndEndsWithIt) {
    CKPKN63UpdateApp app(host);
    bool interacted = false;
    // Stands in for the user while InitInstance holds the dialog open. OnCancel ends the modal run
    // and leaves the EndDialog record with id 2.
    host.interact = [&](CKPKN63UpdateDlg& d) {
        interacted = true;
        EXPECT_EQ(g_pMainDlg, &d);
        EXPECT_EQ(d.GetState(), CKPKN63UpdateDlg::State::Idle);
        EXPECT_TRUE(d.OnCancel());
    };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(interacted);
    EXPECT_EQ(g_pMainDlg, nullptr);

    const std::vector<Record> records = host.Records();
    EXPECT_EQ(Calls(records),
              (std::vector<Call>{Call::CommonControls, Call::RegistryKey, Call::Icons, Call::Title,
                                 Call::ProgressRange, Call::ControlText, Call::EndDialog}));
    // Index 1 is the RegistryKey call of the sequence just compared.
    EXPECT_EQ(records[1].text, u"ORVANT CORPORATION");
    EXPECT_EQ(records.back().id, 2);
    // InitInstance returns false here and in the failing start below; exitCode tells them apart:
    // -1 when no Exit was recorded, 0 after Exit.
    EXPECT_EQ(host.exitCode, -1);
}

TEST_F(DialogTest, StartUpWithoutControlFileEndsTheProcessWithZero) {
    // SetUp has already put a valid control file there, so it must go before InitInstance looks
    // for it.
    system.RemoveFile(InKit(u"UpDateMng.txt"));
    CKPKN63UpdateApp app(host);
    bool interacted = false;
    host.interact = [&](CKPKN63UpdateDlg&) { interacted = true; };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(interacted);
    EXPECT_EQ(host.exitCode, 0);
    const std::vector<Record> records = host.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().call, Call::Exit);
    EXPECT_EQ(Calls(records), (std::vector<Call>{Call::CommonControls, Call::RegistryKey,
                                                 Call::Icons, Call::Box, Call::Exit}));
}

// The caption of every message box, on either platform's paths.
TEST(AppTitle, IsTheFileNameWithoutFolderAndExtension) {
    struct Case {
        std::u16string path;
        std::u16string expected;
    };
    // Only the last dot of the file name starts the extension: "my.updater.bin" keeps
    // "my.updater". A dot in a folder name, or one that opens the file name, cuts nothing.
    const std::vector<Case> cases = {
        {u"/opt/kit/KPKN63Update", u"KPKN63Update"},
        {u"C:\\Kit\\KPKN63Update.exe", u"KPKN63Update"},
        {u"/opt/kit/my.updater.bin", u"my.updater"},
        {u"/opt/kit.d/KPKN63Update", u"KPKN63Update"},
        {u"/opt/kit/.hidden", u".hidden"},
        {u"KPKN63Update", u"KPKN63Update"},
    };
    for (const Case& c : cases) EXPECT_EQ(hx::AppTitleFromPath(c.path), c.expected);
}

}  // namespace
}  // namespace hxtest
