// The support bundle's format: its text read back, its checksum telling an edit, and the pieces
// it is made of (base64, a program file's version).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/support_bundle.h"
#include "tracescope/files.h"

namespace hx {
namespace {

// Each pair is checked in both directions. The lengths from zero to six bytes reach each padding
// case twice or more, and the last pair holds a zero byte and one above 0x7F, which text handling
// could cut short or sign-extend.
TEST(Base64, EncodesTheStandardVectorsAndRefusesWhatIsNone) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64(plain), encoded);
        std::string back;
        ASSERT_TRUE(FromBase64(encoded, &back)) << encoded;
        EXPECT_EQ(back, plain);
    }
    // Refused in turn: a length that is no multiple of four, a lone character too short for one
    // byte, a character outside the alphabet, padding in front, text after the padding, and a
    // space.
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg==", "Zm 9"}) {
        std::string back;
        EXPECT_FALSE(FromBase64(bad, &back)) << bad;
    }
}

// Both optional parts, image and station records, are filled so that one round trip covers them.
// The empty version and the record that is not JSON are there for the checks after reading back.
Bundle Sample() {
    Bundle b;
    b.made = "2027-01-04T12:00:00Z";
    b.by = "TraceScope 1.0";
    b.system = "Linux 6.1";
    b.kitFiles = {{"KPKN63Update.exe", 1234, std::string(64, 'a'), "1.0.0.0"},
                  {"HxLinkKit.dll", 99, std::string(64, 'b'), ""}};
    b.controlName = "UpDateMng.txt";
    b.control = "#V# 1.02\r\n#X# 8000\r\n";
    b.haveImage = true;
    b.image = {"GM-3hx_Firm.bin", 1000, std::string(64, 'c'), ""};
    b.haveStation = true;
    b.stationName = "KPKN63Station-results.jsonl";
    b.stationRecords = {R"({"port":"P1","code":-104})", "not json at all"};
    b.traceName = "trace.bin";
    b.trace = std::string(296 * 2, '\x01');
    b.times = std::string(16, '\x02');
    return b;
}

// Two kinds of damage are told apart: an edit that leaves valid JSON still parses but clears
// intact, while a cut text makes ParseBundle return false.
TEST(SupportBundle, ReadsBackWhatWasWrittenAndTellsAnEdit) {
    const Bundle b = Sample();
    std::string text;
    std::string error;
    ASSERT_TRUE(WriteBundle(b, tracescope::Sha256, &text, &error)) << error;
    ASSERT_TRUE(LooksLikeBundle(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    Bundle back;
    bool intact = false;
    ASSERT_TRUE(ParseBundle(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            tracescope::Sha256, &back, &intact, &error))
        << error;
    EXPECT_TRUE(intact);
    EXPECT_EQ(back.made, b.made);
    EXPECT_EQ(back.system, b.system);
    ASSERT_EQ(back.kitFiles.size(), 2u);
    EXPECT_EQ(back.kitFiles[0].version, "1.0.0.0");
    EXPECT_EQ(back.kitFiles[1].version, "");
    EXPECT_EQ(back.kitFiles[0].length, 1234u);
    EXPECT_EQ(back.control, b.control);
    EXPECT_EQ(back.image.sha256, b.image.sha256);
    // The JSON record comes back as it was; the other comes back as a JSON string, with quotes
    // around it.
    EXPECT_EQ(back.stationRecords,
              (std::vector<std::string>{R"({"port":"P1","code":-104})", R"("not json at all")"}));
    EXPECT_EQ(back.trace, b.trace);
    EXPECT_EQ(back.times, b.times);

    struct Edit {
        const char* name;
        std::string from, to;
    };
    // These edits keep the JSON well formed, so only the checksum can tell. The last leaves the
    // content alone and lengthens the stored checksum by a leading 0.
    const Edit edits[] = {
        {"a length", "\"length\":1234", "\"length\":1235"},
        {"the system", "Linux 6.1", "Linux 6.2"},
        {"the checksum", "\"checksum\":\"", "\"checksum\":\"0"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        std::string edited = text;
        const size_t at = edited.find(e.from);
        // The search texts rely on the writer putting no space after a colon; replace would throw
        // on npos.
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, e.from.size(), e.to);
        ASSERT_TRUE(ParseBundle(reinterpret_cast<const uint8_t*>(edited.data()), edited.size(),
                                tracescope::Sha256, &back, &intact, &error))
            << error;
        EXPECT_FALSE(intact);
    }
    const std::string cut = text.substr(0, text.size() / 2);
    EXPECT_FALSE(ParseBundle(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(),
                             tracescope::Sha256, &back, &intact, &error));
    EXPECT_NE(error.find("no valid JSON"), std::string::npos) << error;
}

TEST(SupportBundle, TakesNoRecordingLargerThanAReplayReads) {
    Bundle b = Sample();
    b.trace.assign(kMaxBundledTraceBytes + 296, '\0');
    std::string text;
    std::string error;
    EXPECT_FALSE(WriteBundle(b, tracescope::Sha256, &text, &error));
    EXPECT_NE(error.find("more than a bundle takes"), std::string::npos) << error;
}

// Lowest byte first: 0x00010002 becomes 02 00 01 00.
std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

TEST(ProgramFileVersion, ReadsTheVersionResourceOrTheVersionText) {
    std::string key;
    // The key is UTF-16LE in the resource, so each letter is followed by a zero byte: 15 letters
    // make 30 bytes.
    for (const char c : std::string("VS_VERSION_INFO")) key += std::string{c, '\0'};
    // After the signature and the structure's own version come the two halves of the file version:
    // 0x00010002 gives 1.2 and 0x00030004 gives 3.4.
    const std::string fixed =
        Le32(0xFEEF04BD) + Le32(0x00010000) + Le32(0x00010002) + Le32(0x00030004);
    // A decoy: the signature without its key, as a program's own code may hold it.
    std::string pe = "MZ" + std::string(30, '\0') + fixed + std::string(2, '\0');
    // The key starts at byte 50 and ends with its terminator at 82, so the loop below adds two
    // zeros and the fixed block starts at 84, on a four-byte boundary.
    pe += key + std::string(2, '\0');
    while (pe.size() % 4 != 0) pe.push_back('\0');
    pe += fixed + std::string(40, 'x');
    EXPECT_EQ(ProgramFileVersion(pe, "KPKN63Update"), "1.2.3.4");
    EXPECT_EQ(ProgramFileVersion("MZ" + fixed, "KPKN63Update"), "");

    // The literal is split because \x7f would otherwise take the E of ELF as another hex digit.
    // The usage line also names the program, but no number follows it there.
    const std::string elf = std::string(
                                "\x7f"
                                "ELF") +
                            std::string(20, '\0') + "usage: TraceScope [--plain]\nTraceScope 1.0\n";
    EXPECT_EQ(ProgramFileVersion(elf, "TraceScope"), "1.0");
    EXPECT_EQ(ProgramFileVersion(elf, "kplogger-sim"), "");
    // A version needs digits on both sides of a dot, so neither "1." nor "12" counts.
    EXPECT_EQ(ProgramFileVersion("TraceScope 1.\n", "TraceScope"), "");
    EXPECT_EQ(ProgramFileVersion("TraceScope 12\n", "TraceScope"), "");
}

}  // namespace
}  // namespace hx
