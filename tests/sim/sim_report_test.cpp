// What the simulator programs save and print about a served logger.
#include "sim/model/sim_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/frames.h"
#include "sim/model/logger_description.h"

namespace {

// Globals, because Record and Replace are free functions that cannot reach the fixture. They
// outlive each test, so SetUp has to empty them.
std::vector<std::string> g_printed;
std::vector<std::string> g_replaced;  // "from -> to"
bool g_replaceWorks = true;

void Record(const std::string& line) {
    g_printed.push_back(line);
}

// Logs the attempt before it can fail, so g_replaced counts refused moves too. With g_replaceWorks
// false it returns without touching the source file, which leaves the part file for SaveIfNew to
// clear up. The error_code form of rename turns a failed move into a false return instead of an
// exception.
bool Replace(const std::string& from, const std::string& to) {
    g_replaced.push_back(from + " -> " + to);
    if (!g_replaceWorks) return false;
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}

// Drives a real LoggerModel with raw writes, then checks what SaveIfNew and SummaryLine make of
// its state. Tests set logger_.saveFile themselves; left unset, there is nothing to save to.
class SimReport : public ::testing::Test {
  protected:
    void SetUp() override {
        g_printed.clear();
        g_replaced.clear();
        g_replaceWorks = true;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the path, so tests running side by side do not share a
        // directory. Removing it first clears what an aborted run left behind.
        dir_ =
            std::filesystem::temp_directory_path() / (std::string("hxsim-report-") + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        logger_.model =
            std::make_shared<hxsim::LoggerModel>(hxsim::LoggerConfig{"a", 1, 26, {}, {}, {}});
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Hands the bytes to the model as one write. The replies are dropped, since these tests look
    // at the logger's state and not at its answers.
    void Write(const std::vector<uint8_t>& bytes) {
        std::vector<hxlink::sim::Reply> replies;
        logger_.model->OnWrite(bytes.data(), static_cast<uint32_t>(bytes.size()), replies);
    }
    // Copies exactly 64 bytes, so the array behind the pointer must hold at least that many.
    void Write(const unsigned char* frame) { Write(std::vector<uint8_t>(frame, frame + 64)); }
    // Block index of a transfer of total blocks, all bytes fill, as the updater sends it.
    void Block(int32_t index, int32_t total, uint8_t fill, int32_t imageLength,
               bool checksumHolds = true) {
        std::vector<uint8_t> block(hx::kBlockSize, fill);
        hx::WriteCmdParams params;
        params.valX = 0x1000;
        params.valY = 0x22;
        params.valE = 0x33;
        params.valC = 44;
        params.imageLength = imageLength;
        params.totalBlocks = total;
        unsigned char cmd[hx::kFrameSize] = {};
        hx::BuildWriteCmdFrom(cmd, index, block.data(), params);
        Write(cmd);
        // Changed after the command was built, so the command still carries the sum of the
        // unaltered block. With fill 2 the first byte becomes 3, and the data adds up to 257 where
        // the command says 256.
        if (!checksumHolds) block[0] ^= 1;
        Write(block);
    }
    void Restart() {
        unsigned char frame[hx::kFrameSize] = {};
        hx::BuildRestartCmd(frame);
        Write(frame);
    }
    // A file that cannot be opened gives an empty vector, so a missing image shows up as a failed
    // comparison.
    std::vector<uint8_t> Saved() const {
        std::ifstream in(logger_.saveFile, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void Save(bool atExit) { hxsim::SaveIfNew(logger_, atExit, Replace, Record); }

    std::filesystem::path dir_;
    hxsim::ServedLogger logger_;
};

TEST_F(SimReport, SavesOnlyWhenTheLastBlockArrivesOrAtExit) {
    logger_.saveFile = (dir_ / "image.bin").string();
    // 200 bytes need two blocks of 128, so after block 0 the transfer is still open and a save
    // that is not at exit must do nothing.
    Block(0, 2, 1, 200);
    Save(false);
    EXPECT_TRUE(g_printed.empty());
    EXPECT_FALSE(std::filesystem::exists(logger_.saveFile));

    // At exit the part that has arrived is worth keeping: 128 bytes, the smaller of the 200
    // announced and the one block received.
    Save(true);
    // ASSERT and not EXPECT: the next line indexes the vector, which must not be empty by then.
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0], "[a] image saved to " + logger_.saveFile + " (128 bytes)");
    EXPECT_EQ(Saved(), std::vector<uint8_t>(128, 1));
}

TEST_F(SimReport, SavesEachStateOnceWithTheImageCutToItsLength) {
    logger_.saveFile = (dir_ / "image.bin").string();
    Block(0, 2, 1, 200);
    Block(1, 2, 2, 200);
    // The first call saves because the last block is in. The second finds the same state and must
    // add neither a line nor a move.
    Save(false);
    Save(false);
    Restart();
    Save(true);  // the restart changes neither the transfer nor its blocks
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0], "[a] image saved to " + logger_.saveFile + " (200 bytes)");
    ASSERT_EQ(g_replaced.size(), 1u);
    EXPECT_EQ(g_replaced[0], logger_.saveFile + ".part -> " + logger_.saveFile);
    // Block 0 gives 128 ones and block 1 the remaining 72 twos; the other 56 bytes of block 1 lie
    // past the image length and are cut.
    std::vector<uint8_t> expected(128, 1);
    expected.resize(200, 2);
    EXPECT_EQ(Saved(), expected);

    // A second transfer is a new state: saved again over the first image.
    Block(0, 1, 3, 10);
    // A transfer of one block is complete at once. The file must shrink from 200 bytes to 10,
    // which shows that the old image is replaced and not written over in place.
    Save(false);
    ASSERT_EQ(g_printed.size(), 2u);
    EXPECT_EQ(Saved(), std::vector<uint8_t>(10, 3));
}

TEST_F(SimReport, SaysWhenTheImageCannotBeSavedAndLeavesNoPart) {
    logger_.saveFile = (dir_ / "image.bin").string();
    // The move is refused after the part file has been written, so SaveIfNew has to remove that
    // file itself as well as report the failure.
    g_replaceWorks = false;
    Block(0, 1, 1, 5);
    Save(false);
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0], "[a] cannot save the image to " + logger_.saveFile);
    EXPECT_FALSE(std::filesystem::exists(logger_.saveFile + ".part"));

    // The parent directory does not exist, so here the part file cannot even be created. The line
    // printed is the same as for a refused move.
    logger_.saveFile = (dir_ / "no-such-dir" / "image.bin").string();
    Block(0, 1, 1, 5);  // a new transfer, so a new state to save
    Save(false);
    ASSERT_EQ(g_printed.size(), 2u);
    EXPECT_EQ(g_printed[1], "[a] cannot save the image to " + logger_.saveFile);
}

// Only a regular file is written: a device or FIFO at the file's path or beside it (its part
// file) is left alone, and the line names it.
TEST_F(SimReport, LeavesWhatIsNoRegularFileAlone) {
    logger_.saveFile = (dir_ / "image.bin").string();
    // Static, so the lambda can read it without a capture and sees each new value the loop
    // assigns.
    static std::string g_device;
    // An empty answer means the path may be written; any other text says what is there and ends up
    // in the printed line.
    const hxsim::NotRegularFn notRegular = [](const std::string& path) {
        return path == g_device ? std::string("a character device") : std::string();
    };
    for (const std::string& device : {logger_.saveFile, logger_.saveFile + ".part"}) {
        SCOPED_TRACE(device);
        // g_replaced is not cleared, so the check below covers both passes: no move may be tried
        // for either device.
        g_printed.clear();
        g_device = device;
        Block(0, 1, 1, 5);  // a new transfer each time: a new state to save
        hxsim::SaveIfNew(logger_, false, Replace, Record, notRegular);
        ASSERT_EQ(g_printed.size(), 1u);
        EXPECT_EQ(g_printed[0], "[a] cannot save the image to " + logger_.saveFile + ": " + device +
                                    " is a character device, not a regular file");
        EXPECT_TRUE(g_replaced.empty());
        EXPECT_FALSE(std::filesystem::exists(logger_.saveFile + ".part"));
    }
    // No path matches now, so the same check lets the save through. The new fill of 2 proves that
    // the earlier refusals did not stop later transfers from being saved.
    g_device.clear();
    Block(0, 1, 2, 5);
    hxsim::SaveIfNew(logger_, false, Replace, Record, notRegular);
    EXPECT_EQ(Saved(), std::vector<uint8_t>(5, 2));
}

TEST_F(SimReport, NothingToSaveWithoutAFile) {
    // The transfer is complete and the save is at exit, so both reasons to save hold and the unset
    // path alone prevents it.
    Block(0, 1, 1, 5);
    Save(true);
    EXPECT_TRUE(g_printed.empty());
    EXPECT_TRUE(g_replaced.empty());
}

TEST_F(SimReport, SummaryLine) {
    EXPECT_EQ(hxsim::SummaryLine(logger_),
              "summary a: probes=0 transfers=0 blocks=0 checksum-errors=0 image-bytes=0 "
              "restart=no complete=no violations=0");

    unsigned char probe[hx::kFrameSize] = {};
    hx::BuildProbeCmd(probe);
    Write(probe);
    // 150 bytes take two blocks. With both sums right and the restart sent, the line below says
    // complete=yes.
    Block(0, 2, 1, 150);
    Block(1, 2, 2, 150);
    Restart();
    EXPECT_EQ(hxsim::SummaryLine(logger_),
              "summary a: probes=1 transfers=1 blocks=2 checksum-errors=0 image-bytes=150 "
              "restart=yes complete=yes violations=0");

    // A new transfer counts its own checksum errors; a frame that broke the protocol stays
    // counted, and the first one is told in words.
    Block(0, 2, 1, 150);
    // Frames are counted over the whole session, one per write: the probe is 1, the first transfer
    // 2 to 5, its restart 6, block 0 here 7 and 8. So this command is frame 9 and its data frame
    // 10. The bad block still counts in blocks=2.
    Block(1, 2, 2, 150, false);
    Restart();
    EXPECT_EQ(hxsim::SummaryLine(logger_),
              "summary a: probes=1 transfers=2 blocks=2 checksum-errors=1 image-bytes=150 "
              "restart=yes complete=no violations=1 (first: frame 9 (write-block command of "
              "block 1): bytes 24-27 (checksum): expected 257 (0x101), seen 256 (0x100) "
              "(expected: the byte sum of its data block, frame 10))");

    // The checksum count starts again at 0 with this transfer, but the violation from frame 9
    // stays, and complete remains no although the single block and the restart both arrived.
    Block(0, 1, 1, 100);
    Restart();
    EXPECT_EQ(hxsim::SummaryLine(logger_),
              "summary a: probes=1 transfers=3 blocks=1 checksum-errors=0 image-bytes=100 "
              "restart=yes complete=no violations=1 (first: frame 9 (write-block command of "
              "block 1): bytes 24-27 (checksum): expected 257 (0x101), seen 256 (0x100) "
              "(expected: the byte sum of its data block, frame 10))");
}

}  // namespace

namespace {

// A description without faults or a presence plan gives the short line, even when the model is not
// the default one.
TEST(ServingLine, ShowsTheDescriptionWhenItHasFaultsOrAPresencePlan) {
    struct Case {
        const char* description;
        const char* line;
    };
    // The text in brackets is rebuilt from the parsed config and not copied from the input:
    // name=a,fault=noanswer@probe comes back with flavour=1 and model=26 filled in.
    const Case cases[] = {
        {"name=a,model=27", "[a] serving flavour 1 model 27 at /d/a"},
        {"name=a,fault=noanswer@probe",
         "[a] serving flavour 1 model 26 at /d/a (name=a,flavour=1,model=26,fault=noanswer@probe)"},
        {"name=a,flavour=2,attach=5,reboot=900",
         "[a] serving flavour 2 model 26 at /d/a (name=a,flavour=2,model=26,attach=5,reboot=900)"},
    };
    for (const Case& c : cases) {
        hxsim::LoggerConfig config;
        std::string error;
        ASSERT_TRUE(hxsim::ParseLoggerDescription(c.description, &config, &error)) << error;
        EXPECT_EQ(c.line, hxsim::ServingLine(config, "/d/a"));
    }
}

}  // namespace
