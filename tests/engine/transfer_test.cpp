/*
 * Sends firmware images through the engine to simulated loggers and checks what each attempt
 * leaves behind: result code, progress counters, warnings, trace lines and the frames the logger
 * model kept. A test normally attaches a model from a description string, whose fault part decides
 * where the exchange breaks, then stores an image in the fake file system and writes it. The
 * engine takes its values from the dialog object and its files from the installed system layer, so
 * both have to be prepared before the write starts. Later tests add the image hash, the block
 * arithmetic and the worker thread entry that publishes its result in a global status.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/image_hash.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "tests/engine/sim_fixture.h"

namespace {

using hxtest::Summary;

// Tests that build their own fake system store the image under this same path, because the write
// is always given this one.
const std::u16string kImagePath = u"C:\\Kit\\GM-3hx_Firm.bin";

// Builds repeatable pseudo-random bytes: the same size and seed give the same image, so a test can
// call this again for the expected content. With seed 1 the first state is 1103527590, whose bits
// 16 to 23 give the byte 0xC6.
std::vector<uint8_t> Image(size_t size, uint32_t seed = 1) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) {
        // The arithmetic is unsigned, so it wraps modulo 2^32 without undefined behaviour.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the byte is taken from
        // higher up.
        v[i] = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// Takes the text from the string table, so a changed wording does not break the tests; only the
// "(i=5)" style suffix is fixed here.
std::string ErrorLine(int id, int i) {
    return hx::Utf16ToUtf8(hx::TableString(id)) + "(i=" + std::to_string(i) + ")";
}

class Transfer : public hxtest::EngineOnSim {
  protected:
    // Stores the image in the fixture's own fake system. A test that installs another system has
    // to store the file there and call WriteFirmware directly.
    int Run(const std::vector<uint8_t>& image) {
        sys_.PutFile(kImagePath, image);
        return WriteFirmware(kImagePath);
    }
};

// One fault and all it should leave behind. The two progress numbers differ by one once a block is
// through: a fault at block 5 leaves blocks 0 to 4 acknowledged, so the count is 5 and the bar
// stands at 4. Faults at block 0 and at block 1 both leave the bar at 0, and only the count tells
// them apart.
struct FaultCase {
    const char* name;
    const char* fault;  // logger description fault text ("" none)
    int result;
    int32_t blocksDone;    // the index the dialog's bar shows
    int32_t acknowledged;  // the count of blocks the logger acknowledged
    int failedTextId;      // 0: no failure line
    // The block index in the failure line. It is the block that failed, not the last good one, so
    // it equals the acknowledged count in the failing cases.
    int failedAt;
    // Compared with the number of control requests the model recorded. Only the cases with a wrong
    // number in the answer expect one.
    size_t vendorRequests;
};

// The part after "@" picks the block; "refusecmd" without it already fails at block 0. The two
// "late" cases enclose the answer deadline: 1500 still succeeds and 9000 does not. "unplug@3" lets
// block 3 be acknowledged, so the failure appears when the command for block 4 is sent.
std::vector<FaultCase> FaultCases() {
    namespace T = hx::transfer;
    // The case with three faults in one answer fixes the order of the checks: the number is judged
    // before the command code and the status, so the mismatch is what gets reported.
    return {
        {"all_acknowledged", "", T::kOk, 7, 8, 0, 0, 0},
        {"command_refused", "refusecmd@5", T::kCommandNotSent, 4, 5, IDS_ERR_HEADER_SEND, 5, 0},
        {"block_refused", "refuseblock@5", T::kBlockNotSent, 4, 5, IDS_ERR_FIRMWARE_SEND, 5, 0},
        {"no_answer", "noanswer@5", T::kNoAnswer, 4, 5, IDS_ERR_RECEIVE, 5, 0},
        {"short_answer", "short:20@5", T::kNoAnswer, 4, 5, IDS_ERR_RECEIVE, 5, 0},
        {"answer_too_late", "late:9000@5", T::kNoAnswer, 4, 5, IDS_ERR_RECEIVE, 5, 0},
        {"error_code", "errcode:3@5", T::kErrorCode, 4, 5, IDS_ERR_CODE_RECEIVED, 5, 0},
        {"number_mismatch", "badnum@5", T::kNumberMismatch, 4, 5, IDS_ERR_DATA_MNG_NO, 5, 1},
        {"number_mismatch_wins", "badnum@5+badcode@5+status9@5", T::kNumberMismatch, 4, 5,
         IDS_ERR_DATA_MNG_NO, 5, 1},
        {"command_type", "badcode@5", T::kCommandTypeError, 4, 5, IDS_ERR_COMMAND_TYPE, 5, 0},
        {"recording", "status9@5", T::kRecording, 4, 5, IDS_ERR_RECORDING, 5, 0},
        {"not_accepted", "status15@5", T::kNotAccepted, 4, 5, IDS_ERR_NOT_ACCEPTED, 5, 0},
        {"unknown_status", "status:7@5", T::kStatusUnknown, 4, 5, IDS_ERR_STATUS_UNKNOWN, 5, 0},
        {"recording_at_block_0", "status9@0", T::kRecording, 0, 0, IDS_ERR_RECORDING, 0, 0},
        {"recording_at_block_1", "status9@1", T::kRecording, 0, 1, IDS_ERR_RECORDING, 1, 0},
        {"every_command_refused", "refusecmd", T::kCommandNotSent, 0, 0, IDS_ERR_HEADER_SEND, 0, 0},
        {"unplugged_after_block_3", "unplug@3", T::kCommandNotSent, 3, 4, IDS_ERR_HEADER_SEND, 4,
         0},
        {"zero_frame_first_read_over", "zerofirst@5", T::kOk, 7, 8, 0, 0, 0},
        {"late_within_deadline", "late:1500@5", T::kOk, 7, 8, 0, 0, 0},
        {"last_block_status", "status15@7", T::kNotAccepted, 6, 7, IDS_ERR_NOT_ACCEPTED, 7, 0},
    };
}

class TransferFaults : public Transfer,
                       public ::testing::WithParamInterface<std::tuple<FaultCase, int>> {};

// Runs one fault with one flavour and compares every visible effect. The outcome must not depend
// on the flavour, since both values share the same expectations.
TEST_P(TransferFaults, ResultCodeProgressAndTrace) {
    const FaultCase& c = std::get<0>(GetParam());
    const int flavour = std::get<1>(GetParam());
    std::string description = "name=a,flavour=" + std::to_string(flavour);
    if (c.fault[0] != '\0') description += std::string(",fault=") + c.fault;
    auto model = Attach(description);
    dlg_.blocksDone = 0;
    // The transfer has to replace this stale value itself: the cases that fail at block 0 expect
    // 0, not 99.
    dlg_.acknowledged = 99;  // a previous update's count

    EXPECT_EQ(c.result, Run(Image(8 * 128)));
    EXPECT_EQ(c.blocksDone, dlg_.blocksDone.load());
    EXPECT_EQ(c.acknowledged, dlg_.acknowledged.load());
    EXPECT_EQ(8, dlg_.totalBlocks.load());
    EXPECT_EQ(1024, dlg_.imageLength);
    // Holds for the failing cases too, so each way out of the transfer has to close the device.
    EXPECT_EQ(0, backend_.OpenHandleCount());
    EXPECT_TRUE(dlg_.TakeWarnings().empty());

    const auto trace = Summary(sys_.TraceMessages());
    // Asserted rather than expected, because calling back() on an empty vector is undefined.
    ASSERT_FALSE(trace.empty());
    if (c.failedTextId != 0) {
        EXPECT_EQ(ErrorLine(c.failedTextId, c.failedAt), trace.back());
    } else {
        EXPECT_EQ("Write Complete(i=7)", trace.back());
    }
    const auto got = model->Snapshot();
    EXPECT_EQ(c.vendorRequests, got.controls.size());
    // Content is compared only after a complete transfer. Image(1024) rebuilds the same 8 * 128
    // bytes because size and default seed are equal.
    if (c.result == 0) {
        EXPECT_EQ(Image(1024), got.ImageBytes());
        EXPECT_EQ(0, got.checksumErrors);
    }
}

// Crosses 20 faults with 2 flavours, which makes 40 tests.
INSTANTIATE_TEST_SUITE_P(Faults, TransferFaults,
                         ::testing::Combine(::testing::ValuesIn(FaultCases()),
                                            ::testing::Values(1, 2)),
                         [](const auto& p) {
                             // Test names have to be unique and made of letters, digits and
                             // underscores, hence names like "no_answer_flavour2".
                             return std::string(std::get<0>(p.param).name) + "_flavour" +
                                    std::to_string(std::get<1>(p.param));
                         });

// The logger receives block 0 and then answers with an error status. The model therefore counts
// one block although nothing was acknowledged, and a third write would mean the engine carried on.
TEST_F(Transfer, NoFurtherBlockAfterAFailure) {
    auto model = Attach("name=a,fault=status9@0");
    EXPECT_EQ(hx::transfer::kRecording, Run(Image(8 * 128)));
    const auto got = model->Snapshot();
    EXPECT_EQ(1, got.blocks);
    EXPECT_EQ(2u, got.writes.size());  // one command frame, one block
}

// 200 bytes make two blocks, 128 and 72. For each block the 19 dump lines come first and the
// completion line follows once the answer has been accepted.
TEST_F(Transfer, TracesEveryFrameAndBlock) {
    Attach("name=a");
    EXPECT_EQ(hx::transfer::kOk, Run(Image(200)));
    const std::vector<std::string> expected = {"dump:19", "Write Complete(i=0)", "dump:19",
                                               "Write Complete(i=1)"};
    EXPECT_EQ(expected, Summary(sys_.TraceMessages()));
}

TEST_F(Transfer, PausesTwoSecondsAfterBlockZeroThenTwentyMs) {
    Attach("name=a");
    EXPECT_EQ(hx::transfer::kOk, Run(Image(5 * 128)));
    // Five blocks give 2080 ms: 2000 after block 0 and 20 after each of blocks 1 to 4, so the last
    // block is followed by a pause as well.
    EXPECT_EQ(2000 + 4 * 20, ElapsedMs());
}

TEST_F(Transfer, DeviceThatDoesNotOpen) {
    Attach("name=a,fault=noopen");
    // Marker values. They must survive, which shows that length and block total are written only
    // after the device has opened.
    dlg_.imageLength = 555;
    dlg_.totalBlocks = 66;
    EXPECT_EQ(hx::transfer::kOpenFailed, Run(Image(300)));
    EXPECT_EQ(std::vector<int>{IDS_USB_OPEN_ERROR}, dlg_.TakeWarnings());
    EXPECT_EQ(555, dlg_.imageLength);
    EXPECT_EQ(66, dlg_.totalBlocks.load());
    EXPECT_TRUE(sys_.TraceMessages().empty());
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

// With nothing attached the caller sees the same code and the same warning as for a device that
// refuses to open.
TEST_F(Transfer, NoDeviceAttached) {
    EXPECT_EQ(hx::transfer::kOpenFailed, Run(Image(300)));
    EXPECT_EQ(std::vector<int>{IDS_USB_OPEN_ERROR}, dlg_.TakeWarnings());
}

// Every way the image can fail to arrive in memory: message 1005, -2, the device closed again.
TEST_F(Transfer, ImageThatCannotBeRead) {
    struct Case {
        const char* name;
        void (*prepare)(hxtest::FakeSystem&);
    };
    const Case cases[] = {
        {"missing", [](hxtest::FakeSystem&) {}},
        {"unreadable", [](hxtest::FakeSystem& s) { s.PutUnreadableFile(kImagePath); }},
        {"larger_than_imageLength_holds",
         [](hxtest::FakeSystem& s) { s.PutHugeFile(kImagePath, uint64_t{1} << 31); }},
    };
    auto model = Attach("name=a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh system per case keeps files and trace records of one case out of the next.
        hxtest::FakeSystem sys;
        c.prepare(sys);
        hx::SetSystem(&sys);
        dlg_.imageLength = 555;
        EXPECT_EQ(hx::transfer::kImageUnreadable, WriteFirmware(kImagePath));
        EXPECT_EQ(std::vector<int>{IDS_FIRMWARE_UNREADABLE}, dlg_.TakeWarnings());
        // The image length is kept in a signed 32-bit field, so the read is limited to 2147483647
        // bytes. The huge file of 2^31 bytes is exactly one byte over.
        EXPECT_EQ(size_t{INT32_MAX}, sys.LastMaxBytes());
        EXPECT_EQ(555, dlg_.imageLength);
        EXPECT_EQ(0, backend_.OpenHandleCount());
        EXPECT_TRUE(model->Snapshot().writes.empty());
        EXPECT_TRUE(sys.Records().empty());
        // The local system is destroyed at the end of this pass, so the engine must be pointed
        // back at the fixture's before that. The checks above are EXPECTs, which do not return
        // early, so this line is always reached.
        hx::SetSystem(&sys_);
    }
}

// An image without a block updates nothing: it is an image that cannot be used.
TEST_F(Transfer, EmptyImageIsAnImageThatCannotBeRead) {
    auto model = Attach("name=a");
    dlg_.totalBlocks = 9;
    dlg_.imageLength = 555;
    // The file exists and reads without error; it is the missing first block that makes it
    // unusable. The old block total and length stay untouched.
    EXPECT_EQ(hx::transfer::kImageUnreadable, Run({}));
    EXPECT_EQ(std::vector<int>{IDS_FIRMWARE_UNREADABLE}, dlg_.TakeWarnings());
    EXPECT_EQ(9, dlg_.totalBlocks.load());
    EXPECT_EQ(555, dlg_.imageLength);
    EXPECT_TRUE(model->Snapshot().writes.empty());
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

// The frames carry the dialog's values: without a dialog nothing is opened or sent (there used
// to be private stand-ins, and the last block went out without its last-block flag).
TEST_F(Transfer, WithoutTheDialogNothingIsSent) {
    auto model = Attach("name=a");
    g_pMainDlg = nullptr;
    EXPECT_EQ(hx::transfer::kImageUnreadable, Run(Image(300)));
    EXPECT_TRUE(model->Snapshot().writes.empty());
    EXPECT_EQ(0, backend_.OpenHandleCount());
    EXPECT_TRUE(sys_.Records().empty());
}

// The control file's hash: an image that is not the kit's never reaches the logger, not even an
// open; the bytes checked are the bytes sent.
TEST_F(Transfer, ImageThatIsNotTheKitsIsNeverSent) {
    // 649 bytes, six blocks. The three variants change the content at equal length (byte 300 is in
    // block 2), make the image one byte longer and make it 100 bytes shorter.
    const std::vector<uint8_t> kit = Image(5 * 128 + 9);
    std::vector<uint8_t> flipped = kit;
    flipped[300] ^= 0x01;
    std::vector<uint8_t> appended = kit;
    appended.push_back(0);
    const std::vector<uint8_t> cut(kit.begin(), kit.end() - 100);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* image;
    };
    auto model = Attach("name=a");
    dlg_.imageHash = hx::Sha256Hex(kit);
    for (const Case& c : {Case{"flipped_byte", &flipped}, Case{"appended_byte", &appended},
                          Case{"cut_off", &cut}}) {
        SCOPED_TRACE(c.name);
        hxtest::FakeSystem sys;
        sys.PutFile(kImagePath, *c.image);
        hx::SetSystem(&sys);
        dlg_.imageLength = 555;
        dlg_.totalBlocks = 66;
        EXPECT_EQ(hx::transfer::kImageDamaged, WriteFirmware(kImagePath));
        // Put back before the checks, since the local system ends with this pass; its trace can
        // still be read directly.
        hx::SetSystem(&sys_);
        EXPECT_EQ(std::vector<int>{IDS_IMAGE_DAMAGED}, dlg_.TakeWarnings());
        EXPECT_TRUE(model->Snapshot().writes.empty());
        EXPECT_EQ(0, backend_.OpenHandleCount());
        EXPECT_EQ(555, dlg_.imageLength);
        EXPECT_EQ(66, dlg_.totalBlocks.load());
        // The line shows only the first 16 of the 64 hex digits of each hash.
        const std::string line =
            "Image SHA-256 Mismatch(image=" + hx::Sha256Hex(*c.image).substr(0, 16) +
            ",expected=" + dlg_.imageHash.substr(0, 16) + ")";
        EXPECT_EQ(std::vector<std::string>{line}, Summary(sys.TraceMessages()));
    }
}

// Checked before the logger is opened: a logger that would not open is never asked.
TEST_F(Transfer, ImageThatIsNotTheKitsIsRefusedBeforeTheLoggerIsOpened) {
    Attach("name=a,fault=noopen");
    dlg_.imageHash = std::string(64, '0');
    // Opening first would have given kOpenFailed and the USB warning, so this code alone proves
    // the order.
    EXPECT_EQ(hx::transfer::kImageDamaged, Run(Image(300)));
    EXPECT_EQ(std::vector<int>{IDS_IMAGE_DAMAGED}, dlg_.TakeWarnings());
}

// Reading once matters: a second read could return other bytes than those that were hashed.
TEST_F(Transfer, KitImageWithItsHashIsSentAsRead) {
    auto model = Attach("name=a");
    const std::vector<uint8_t> image = Image(200);
    dlg_.imageHash = hx::Sha256Hex(image);
    EXPECT_EQ(hx::transfer::kOk, Run(image));
    EXPECT_EQ(std::vector<std::u16string>{kImagePath}, sys_.ReadPaths());  // read once
    EXPECT_EQ(image, model->Snapshot().ImageBytes());
    EXPECT_TRUE(dlg_.TakeWarnings().empty());
    const std::vector<std::string> expected = {
        "Image SHA-256 Match", "dump:19", "Write Complete(i=0)", "dump:19", "Write Complete(i=1)"};
    EXPECT_EQ(expected, Summary(sys_.TraceMessages()));
}

// The whole path from the control file: an upper-case hash names the same image.
TEST_F(Transfer, UpperCaseHashOfTheControlFileMatches) {
    auto model = Attach("name=a");
    const std::vector<uint8_t> image = Image(300);
    std::string hash = hx::Sha256Hex(image);
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& ch : hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    sys_.PutFile(u"C:\\Kit\\UpDateMng.txt",
                 "#V# 1.02\r\n#X# 8004000\r\n#Y# 1f\r\n#E# 10\r\n#C# 25\r\n#H# " + hash + "\r\n");
    ASSERT_EQ(0, dlg_.ReadUpDateMng());
    EXPECT_EQ(hx::transfer::kOk, Run(image));
    EXPECT_EQ(image, model->Snapshot().ImageBytes());
    EXPECT_EQ("Image SHA-256 Match", Summary(sys_.TraceMessages()).front());
}

// A hash that cannot be computed proves nothing: the image is not sent.
TEST_F(Transfer, HashThatCannotBeComputedSendsNothing) {
    auto model = Attach("name=a");
    const std::vector<uint8_t> image = Image(300);
    // The stored hash is the right one, so only the failed computation can stop the image. The
    // result is "unreadable", not "damaged", because no comparison took place.
    dlg_.imageHash = hx::Sha256Hex(image);
    sys_.sha256Fails = true;
    EXPECT_EQ(hx::transfer::kImageUnreadable, Run(image));
    EXPECT_EQ(std::vector<int>{IDS_FIRMWARE_UNREADABLE}, dlg_.TakeWarnings());
    EXPECT_TRUE(model->Snapshot().writes.empty());
    EXPECT_EQ(std::vector<std::string>{"Image SHA-256 Error"}, Summary(sys_.TraceMessages()));
}

struct SizeCase {
    size_t size;
    int32_t blocks;
};

class ImageSizes : public Transfer, public ::testing::WithParamInterface<SizeCase> {};

// Checks the division into 128-byte blocks at its edges. 129 bytes need two blocks, and the second
// is filled with 127 bytes of 0xFF, while the last frame still carries the true length 129. An
// image of one block has a single frame that is first and last at once.
TEST_P(ImageSizes, LastBlockIsFilledAndCarriesTheLength) {
    const SizeCase c = GetParam();
    auto model = Attach("name=a");
    // Seeding with the size gives each case its own content.
    const auto image = Image(c.size, static_cast<uint32_t>(c.size));
    EXPECT_EQ(hx::transfer::kOk, Run(image));
    EXPECT_EQ(c.blocks, dlg_.totalBlocks.load());
    EXPECT_EQ(c.blocks - 1, dlg_.blocksDone.load());
    const auto got = model->Snapshot();
    EXPECT_EQ(c.blocks, got.blocks);
    EXPECT_EQ(0, got.checksumErrors);
    EXPECT_EQ(image, got.ImageBytes());
    // Stops the test on a wrong size before the padding loop. For 128 and 384 bytes that loop has
    // nothing to check.
    ASSERT_EQ(static_cast<size_t>(c.blocks) * 128, got.image.size());
    for (size_t i = c.size; i < got.image.size(); ++i) ASSERT_EQ(0xFF, got.image[i]) << i;
    EXPECT_EQ(1, got.first.boundaryFlag);
    EXPECT_EQ(0x10u, got.first.valE);
    EXPECT_EQ(1, got.last.lastFlag);
    EXPECT_EQ(c.size, got.last.imageLength);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageSizes,
                         ::testing::Values(SizeCase{1, 1}, SizeCase{127, 1}, SizeCase{128, 1},
                                           SizeCase{129, 2}, SizeCase{383, 3}, SizeCase{384, 3}),
                         [](const auto& p) { return "bytes" + std::to_string(p.param.size); });

// The whole update as the dialog runs it: worker thread, result published, then the restart.
TEST_F(Transfer, FullUpdateOf2000Blocks) {
    auto model = Attach("name=a,flavour=2,model=27");
    g_bTraceEnabled = 0;
    ASSERT_EQ(1, ProbeLoggers());
    // 255949 bytes: 1999 full blocks and one holding 77 bytes.
    const auto image = Image(1999 * 128 + 77, 7);
    sys_.PutFile(kImagePath, image);

    // Set before the thread starts, so the 0 found after the join can only come from the worker.
    g_nUpdateStatus.store(hx::update::kRunning);
    dlg_.blocksDone = 0;
    std::thread worker(FirmwareThreadProc, const_cast<char16_t*>(kImagePath.c_str()));
    worker.join();
    EXPECT_EQ(0, g_nUpdateStatus.load(std::memory_order_acquire));
    EXPECT_EQ(1999, dlg_.blocksDone.load());
    EXPECT_EQ(2000, dlg_.totalBlocks.load());
    // The restart is a separate call that the caller makes after the transfer has succeeded; the
    // model also records whether it came after the last block.
    EXPECT_EQ(0, SendCpuReset());

    const auto got = model->Snapshot();
    EXPECT_TRUE(got.CompleteUpdate());
    EXPECT_EQ(image, got.ImageBytes());
    EXPECT_EQ(0x08004000u, got.loadAddress);
    EXPECT_EQ(2000, got.blocks);
    EXPECT_EQ(0, got.checksumErrors);
    EXPECT_EQ(1999, got.last.index);
    // The number runs 100 ahead of the block index and wraps at 16 bits; here it is 2099, still
    // below the wrap.
    EXPECT_EQ(static_cast<uint16_t>((1999 + 100) % 65536), got.last.dataMngNo);
    // 1999 blocks of 128 bytes are 0x3E780, so the last block goes to 0x08042780.
    EXPECT_EQ(0x08004000u + 1999u * 128u, got.last.address);
    EXPECT_EQ(1, got.last.boundaryFlag);
    EXPECT_EQ(1, got.last.lastFlag);
    EXPECT_EQ(102, got.last.versionNo);
    EXPECT_EQ(25u, got.last.valC);
    EXPECT_EQ(0x1Fu, got.last.valY);
    EXPECT_EQ(image.size(), got.last.imageLength);
    EXPECT_EQ(0u, got.last.valE);
    EXPECT_EQ(0x10u, got.first.valE);
    EXPECT_EQ(1, got.restarts);
    EXPECT_TRUE(got.restartAfterLast);
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

// A failure is published through the same status variable as a success, so whoever waits for the
// update is not left looking at kRunning.
TEST_F(Transfer, ThreadEntryStoresAFailureToo) {
    g_nFoundDevice = 0;
    g_nUpdateStatus.store(hx::update::kRunning);
    const std::u16string path = kImagePath;
    // The thread receives a bare pointer into this string, which therefore has to live until the
    // join.
    std::thread worker(FirmwareThreadProc, const_cast<char16_t*>(path.c_str()));
    worker.join();
    EXPECT_EQ(hx::transfer::kOpenFailed, g_nUpdateStatus.load(std::memory_order_acquire));
}

}  // namespace
