// kplogger-sim as a separate process, driven through libHxLinkKit.so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "tests/link/posix/client_run.h"
#include "tests/link/posix/process.h"
#include "tests/link/posix/raw_endpoint.h"
#include "tests/link/posix/standin_fixture.h"

namespace {

using hxtest::Bytes;
using hxtest::Hex;
using hxtest::RunClient;

// Stores v least significant byte first. Neither the offset nor the width is checked, so the field
// has to fit into the frame and be at most 4 bytes wide.
void Put(Bytes& f, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// With the error code passed in, a missing directory gives an empty listing instead of an
// exception and so counts as having no sockets.
bool HasSockets(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_socket()) return true;
    return false;
}

// Reads two digits per byte and ignores an odd one at the end. A pair that does not start like a
// number makes stoul throw, which fails the test.
Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// The one block of a 100-byte image: its data block and its write command, the last one.
struct OneBlockImage {
    Bytes block = Bytes(128, 0xFF);
    Bytes cmd = Bytes(64, 0);
    OneBlockImage() {
        uint32_t sum = 0;
        // The assignment yields the stored byte, so the sum takes the value after it was cut to 8
        // bits: for i = 37, 259 is stored and added as 3.
        for (int i = 0; i < 100; ++i) sum += block[i] = static_cast<uint8_t>(i * 7);
        // The 28 padding bytes belong to the checksum too and add 28 * 255 = 7140.
        for (int i = 100; i < 128; ++i) sum += block[i];
        cmd[0] = 0xD7;
        Put(cmd, 4, 2, 2);
        Put(cmd, 6, 100, 2);
        Put(cmd, 8, 180, 2);
        Put(cmd, 12, 0x08004000, 4);
        Put(cmd, 16, 128, 4);
        // The single block is the first and the last one, so its command carries the first block's
        // value here and the image's closing fields below.
        Put(cmd, 20, 0x5A5A, 4);
        Put(cmd, 24, sum, 4);
        cmd[28] = 1;
        cmd[29] = 1;
        Put(cmd, 31, 0x0102, 2);
        Put(cmd, 33, 77, 4);
        Put(cmd, 37, 0x1234, 4);
        // The real image length, which is what later cuts the padding off the saved file.
        Put(cmd, 41, 100, 4);
    }
};

TEST(KploggerSim, AnswersAProbeThroughTheLibraryAndCleansUp) {
    hxtest::TempRoot root;
    hxtest::Child sim({HX_KPLOGGER_SIM, "--root", root.dir(), "name=a,model=27"});
    // The client must not start before this line, since the sockets it looks for might not exist
    // yet.
    ASSERT_TRUE(sim.WaitForLine("ready", 10000)) << sim.Output();

    Bytes probe(64, 0);
    probe[0] = 0x58;
    probe[6] = 1;
    const auto lines =
        RunClient({"count", "open:0", "snd:0:" + Hex(probe), "rcv:0:2:0", "close:0"});
    // The client prints one line for each operation, so lines[i] belongs to the i-th argument.
    // This has to hold before any line is indexed.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].Word(1), "1");
    EXPECT_EQ(lines[1].Word(2), "0");
    EXPECT_EQ(lines[2].Word(2), "0");
    EXPECT_EQ(lines[3].Word(2), "0");
    EXPECT_EQ(lines[3].Word(3), "64");
    const Bytes answer = FromHex(lines[3].Word(4));
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(answer[0], 0x58);
    EXPECT_EQ(answer[2], 6);
    EXPECT_EQ(answer[6] | answer[7] << 8, 1);
    // The top byte is widened to unsigned before the shift, because a set high bit would otherwise
    // run into the sign of an int.
    const uint32_t resWord =
        answer[12] | answer[13] << 8 | answer[14] << 16 | static_cast<uint32_t>(answer[15]) << 24;
    // The model number takes 7 bits from bit 17 up. 27 << 17 is 0x360000, so byte 14 of the answer
    // is 0x36.
    EXPECT_EQ((resWord >> 17) & 0x7F, 27u);

    // Exit status 0 shows that SIGTERM leads to an orderly end and does not kill the process. The
    // output is searched afterwards, when the summary has been written.
    EXPECT_EQ(sim.Stop(SIGTERM, 10000), 0);
    // The line breaks on both sides make this match a whole line and not a part of a longer one.
    EXPECT_NE(sim.Output().find("\n[a] probe\n"), std::string::npos) << sim.Output();
    EXPECT_NE(sim.Output().find("summary a: probes=1 "), std::string::npos) << sim.Output();
    EXPECT_FALSE(HasSockets(root.ClassDir(1)));
}

TEST(KploggerSim, SavesTheImageItReceived) {
    hxtest::TempRoot root;
    const std::string image = root.dir() + "/received.bin";
    hxtest::Child sim({HX_KPLOGGER_SIM, "--quiet", "--root", root.dir(),
                       "name=b,flavour=2,model=26", "--save", "b=" + image});
    ASSERT_TRUE(sim.WaitForLine("ready", 10000)) << sim.Output();

    // One block holding a 100-byte image, then the restart.
    const OneBlockImage image100;
    const Bytes& block = image100.block;
    const Bytes& cmd = image100.cmd;
    Bytes restart(64, 0);
    restart[0] = 0xC2;
    restart[6] = 2;
    // One receive is enough for two sends, as the command itself gets no answer. The restart goes
    // last because it ends the update.
    const auto lines = RunClient({"open:0", "snd:0:" + Hex(cmd), "snd:0:" + Hex(block), "rcv:0:2:0",
                                  "snd:0:" + Hex(restart), "close:0"});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3].Word(2), "0");
    const Bytes answer = FromHex(lines[3].Word(4));
    ASSERT_EQ(answer.size(), 64u);
    EXPECT_EQ(answer[2], 6);
    // The answer repeats the number of the write-block command, which ties it to this block.
    EXPECT_EQ(answer[6], 100);

    EXPECT_EQ(sim.Stop(SIGTERM, 10000), 0);
    std::ifstream in(image, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the 100 image bytes without the padding, although 128 bytes were sent.
    EXPECT_EQ(saved, Bytes(block.begin(), block.begin() + 100));
    EXPECT_NE(sim.Output().find("summary b: probes=0 transfers=1 blocks=1 checksum-errors=0 "
                                "image-bytes=100 restart=yes complete=yes violations=0"),
              std::string::npos)
        << sim.Output();
}

// Something that is no regular file put where the image goes while the simulator runs is left
// as it is; the image is not saved, and the line says why.
TEST(KploggerSim, NeverReplacesWhatIsNoRegularFile) {
    hxtest::TempRoot root;
    const std::string target = root.dir() + "/received.bin";
    // Without a name in front, --save applies to the one logger served by default, which calls
    // itself kp63 in the output.
    hxtest::Child sim({HX_KPLOGGER_SIM, "--quiet", "--root", root.dir(), "--save", target});
    ASSERT_TRUE(sim.WaitForLine("ready", 10000)) << sim.Output();
    // The FIFO is made only after the simulator is ready. At the start, a target that is no
    // regular file is already refused on the command line.
    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);

    // The last block: the save is due at once.
    const OneBlockImage image;
    const Bytes& block = image.block;
    const Bytes& cmd = image.cmd;
    // No restart is sent, so the save cannot be waiting for one.
    RunClient({"open:0", "snd:0:" + Hex(cmd), "snd:0:" + Hex(block), "rcv:0:2:0", "close:0"});

    EXPECT_TRUE(sim.WaitForLine("[kp63] cannot save the image to " + target + ": " + target +
                                    " is a FIFO, not a regular file",
                                10000))
        << sim.Output();
    EXPECT_EQ(sim.Stop(SIGTERM, 10000), 0);
    // lstat looks at the entry itself and would not follow a link put in its place.
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The failed save must not leave its partial file behind either.
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

// One call of the simulator that has to end by itself, with its exit status and a piece of text
// expected in its output.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class KploggerSimCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(KploggerSimCommandLine, RefusesWhatItCannotServe) {
    const CommandLineCase& c = GetParam();
    hxtest::TempRoot root;
    // The test's own root comes first and the case's arguments follow, so a case can add a second
    // --root to try a bad one.
    std::vector<std::string> argv = {HX_KPLOGGER_SIM, "--root", root.dir()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Run waits for the process to end, so a case that starts serving by mistake would fail here
    // and not pass unnoticed.
    const hxtest::RunResult run = hxtest::Run(argv, 10000);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    // Whatever the reason for ending, no socket may be left in the root.
    EXPECT_FALSE(HasSockets(root.ClassDir(1)));
}

// The exit status tells the kinds apart: 0 for help, 2 for a command line that is refused, and 1
// when the arguments are well formed but the logger cannot be served, as with a name too long for
// a socket.
std::vector<CommandLineCase> CommandLineCases() {
    return {
        {.name = "help", .args = {"--help"}, .exitCode = 0, .says = "ready"},
        {.name = "unknown_option", .args = {"--bogus"}, .exitCode = 2, .says = "--bogus"},
        {.name = "root_without_directory",
         .args = {"--root="},
         .exitCode = 2,
         .says = "--root needs"},
        {.name = "short_help", .args = {"-h"}, .exitCode = 0, .says = "ready"},
        {.name = "key_given_twice",
         .args = {"name=a,model=27,model=26"},
         .exitCode = 2,
         .says = "key 'model' given twice"},
        {.name = "save_for_a_logger_not_served",
         .args = {"name=a", "--save", "b=/dev/null"},
         .exitCode = 2,
         .says = "no logger named \"b\" is served"},
        {.name = "save_to_a_device",
         .args = {"name=a", "--save", "a=/dev/null"},
         .exitCode = 2,
         .says = "--save /dev/null: it is a character device, not a regular file"},
        {.name = "save_to_a_folder",
         .args = {"--save", "/tmp"},
         .exitCode = 2,
         .says = "--save /tmp: it is a directory, not a regular file"},
        {.name = "name_too_long_for_a_socket",
         .args = {"name=" + std::string(64, 'x')},
         .exitCode = 1,
         .says = "too long"},
    };
}

// Test names may hold letters, digits and underscores only, which is why the cases are named with
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KploggerSimCommandLine, ::testing::ValuesIn(CommandLineCases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
