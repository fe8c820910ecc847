/*
 * Checks that, once a key is given, a kit's control file is used only if the signature file beside
 * it verifies. Each case plants both files in a FakeSystem, lets ReadUpdateParams read them, and
 * compares its result code, the signature verdict and the trace text. The cases are made by
 * altering one shared set of signed vectors, mostly in a single respect. The engine reaches the
 * FakeSystem through a global pointer, so a test sets it before reading and clears it before the
 * object is destroyed.
 */
#include "engine/kit_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/results.h"
#include "engine/system.h"
#include "engine/update.h"
#include "tests/engine/fake_system.h"
#include "tests/kitsig/kit_signature_vectors.h"

namespace {

using hx::KitSignatureCheck;
namespace cf = hx::control_file;

// Takes the raw bytes of a point. A wrong length fails the test, but the loop stops at the shorter
// of the two, so the rest of the key stays zero and nothing is read past the end.
hx::P256PublicKey Point(const std::string& bytes) {
    hx::P256PublicKey key{};
    EXPECT_EQ(key.size(), bytes.size());
    for (size_t i = 0; i < key.size() && i < bytes.size(); ++i) {
        key[i] = static_cast<uint8_t>(bytes[i]);
    }
    return key;
}

// Takes two digits at a time; an odd digit at the end would be dropped. A pair that does not start
// with a hex digit makes stoi throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The caller names the size it needs, and text of another length is reported as a failure here
// instead of showing up later as a signature that does not verify.
template <size_t N>
std::array<uint8_t, N> Array(const std::string& hex) {
    const std::vector<uint8_t> bytes = FromHex(hex);
    std::array<uint8_t, N> out{};
    EXPECT_EQ(N, bytes.size());
    for (size_t i = 0; i < N && i < bytes.size(); ++i) out[i] = bytes[i];
    return out;
}

// A key, a digest and a signature made once with openssl (the private key was thrown away): the
// platform's verifier (libcrypto here, BCrypt when this suite runs as a Windows program) takes the
// raw pair, and refuses a changed digest, a changed signature or a point off the curve.
TEST(KitSignature, PlatformVerifiesAKnownSignature) {
    // An uncompressed point: the byte 04, then 32 bytes each of x and y, 65 in all.
    const auto key = Array<65>(
        "04bfb2a0090d95b0e30c0a453f0845cb73678339eb900a34026589d9f13553cc082d6f3aeded9580457ef7e09"
        "28282675cb500bd4a26cdb2e67cbed4bd19804d86");
    // SHA-256 of "abc".
    const auto digest =
        Array<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto signature = Array<64>(
        "0f680c1a00e93fc94226c6366c451afa60da08c8c96bca4f55e14f05ff9226fe2d4af8ac3674bb9deb3919b3"
        "69ae2010dad10e18dcd65b74de67ca0fcd5371dd");
    EXPECT_EQ(hx::SignatureCheck::Valid, hx::PlatformVerifyP256(key, digest, signature));

    auto otherDigest = digest;
    otherDigest[31] ^= 1;
    EXPECT_EQ(hx::SignatureCheck::Invalid, hx::PlatformVerifyP256(key, otherDigest, signature));
    auto otherSignature = signature;
    // Byte 40 lies in the second half of the pair, so this changes s and leaves r whole.
    otherSignature[40] ^= 0x80;
    EXPECT_EQ(hx::SignatureCheck::Invalid, hx::PlatformVerifyP256(key, digest, otherSignature));
    // r and s swapped: the pair's order counts.
    hx::P256Signature swapped{};
    std::copy(signature.begin() + 32, signature.end(), swapped.begin());
    std::copy(signature.begin(), signature.begin() + 32, swapped.begin() + 32);
    EXPECT_EQ(hx::SignatureCheck::Invalid, hx::PlatformVerifyP256(key, digest, swapped));
    auto offCurve = key;
    offCurve[64] ^= 1;
    // Only Valid is ruled out, since a verifier may reject the key itself and report that
    // differently from a signature that does not match.
    EXPECT_NE(hx::SignatureCheck::Valid, hx::PlatformVerifyP256(offCurve, digest, signature));
    EXPECT_EQ("4b07d955081b9bf3", hx::KitKeyId(key));
}

struct Case {
    const char* name;
    std::string control;
    // Tells a signature file that is absent from one that is there but empty; the two give
    // different verdicts.
    bool sigPresent;
    std::string sig;
    std::vector<std::string> keys;  // points
    int result;
    KitSignatureCheck check;
    std::string trace;  // "@" stands for the test maker's KEYID
};

// Changes the first occurrence. If the text is not found the test fails, as the case would
// otherwise run on unaltered data.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Counts from 1 at the last character, and the line end counts too. In a signature line that ends
// in LF, 40 is thus the 39th hex digit from the end. The digit becomes 0, or 1 if it was 0, so it
// always changes and the line keeps its form.
std::string FlipDigit(std::string line, size_t fromEnd) {
    char& c = line[line.size() - fromEnd];
    c = c == '0' ? '1' : '0';
    return line;
}

std::vector<Case> Cases() {
    const KitSignatureVectors& v = TestKitSignatureVectors();
    const std::vector<std::string> key{v.key};
    const std::string sigLine = v.signature.substr(0, v.signature.size() - 1);  // without LF
    // The last 128 characters of the line are the signature, 64 bytes in hex.
    const std::string hex = sigLine.substr(sigLine.size() - 128);
    std::string upper = sigLine;
    // Only the signature's digits are raised. The key ID before them must stay in lower case,
    // since an upper-case one is refused as malformed.
    for (size_t i = upper.size() - 128; i < upper.size(); ++i) {
        if (upper[i] >= 'a' && upper[i] <= 'f') upper[i] = static_cast<char>(upper[i] - 32);
    }
    std::string changedByte = v.control;
    // 8000 becomes 9000: the length stays the same and the file can still be read, so it is the
    // signature that has to catch the change.
    changedByte[changedByte.find("8000")] = '9';
    const std::string der = v.derSignature.substr(v.derSignature.rfind(' ') + 1);
    // Drops the line end, then pads with zeros or cuts to 128 digits. A DER signature on this
    // curve usually has 70 to 72 bytes, 140 to 144 digits, so it is cut. The line then has the
    // right form, and only the verification can refuse it.
    const std::string derAs128 =
        (der.substr(0, der.size() - 1) + std::string(128, '0')).substr(0, 128);
    // The ID follows the 17 characters of the algorithm name and a blank, so it starts at 18.
    const std::string otherKeyId = v.signatureByOtherKey.substr(18, 16);
    // The same lines with other bytes: the signature covers the file as it is stored, line ends
    // included.
    std::string lfControl;
    for (const char c : v.control) {
        if (c != '\r') lfControl += c;
    }
    const std::string incomplete = Replace(v.control, "#C# 42", "#C# 0");
    // Only the name is changed. The signature still has the length of the larger curve, so the
    // line is malformed whichever name it bears.
    const std::string p256Named =
        Replace(v.p384Signature, "ecdsa-p384-sha384", "ecdsa-p256-sha256");
    const auto V = KitSignatureCheck::Verified;
    const int ok = cf::kRead;
    const int no = cf::kNotSigned;
    // The verdict shows how far the check came. Malformed means the line's form was refused before
    // any key was used, so the trace names the file. UnknownKey means the form was good but no
    // given key has that ID. Mismatch means a key was found and the signature did not verify with
    // it; the ID merely picks the key, so naming ours on another's signature ends here.
    // NoImageHash comes from a correctly signed control file that has no hash to cover the image.
    return {
        // What is accepted.
        {"signed", v.control, true, v.signature, key, ok, V, "Kit Signature Verified(key=@)"},
        {"line_ended_by_crlf", v.control, true, sigLine + "\r\n", key, ok, V,
         "Kit Signature Verified(key=@)"},
        {"line_without_end", v.control, true, sigLine, key, ok, V, "Kit Signature Verified(key=@)"},
        {"signature_in_upper_case", v.control, true, upper, key, ok, V,
         "Kit Signature Verified(key=@)"},
        {"second_of_two_keys",
         v.control,
         true,
         v.signature,
         {v.otherKey, v.key},
         ok,
         V,
         "Kit Signature Verified(key=@)"},
        // Without a key built in nothing is looked at, whatever lies beside the file.
        {"no_key_no_signature",
         v.noHashControl,
         false,
         "",
         {},
         ok,
         KitSignatureCheck::NotAsked,
         ""},
        {"no_key_bad_signature", v.control, true, "junk", {}, ok, KitSignatureCheck::NotAsked, ""},
        // What is refused.
        {"missing", v.control, false, "", key, no, KitSignatureCheck::Missing,
         "Kit Signature Missing(UpDateMng.sig)"},
        {"empty", v.control, true, "", key, no, KitSignatureCheck::Malformed,
         "Kit Signature Malformed(UpDateMng.sig)"},
        {"cut_off", v.control, true, v.signature.substr(0, v.signature.size() - 11) + "\n", key, no,
         KitSignatureCheck::Malformed, "Kit Signature Malformed(UpDateMng.sig)"},
        {"two_lines", v.control, true, v.signature + v.signature, key, no,
         KitSignatureCheck::Malformed, "Kit Signature Malformed(UpDateMng.sig)"},
        {"blank_at_end", v.control, true, sigLine + " \n", key, no, KitSignatureCheck::Malformed,
         "Kit Signature Malformed(UpDateMng.sig)"},
        {"key_id_in_upper_case", v.control, true, Replace(v.signature, v.keyId, "ABCDEF0123456789"),
         key, no, KitSignatureCheck::Malformed, "Kit Signature Malformed(UpDateMng.sig)"},
        {"larger_than_a_line", v.control, true, v.signature + std::string(2000, ' '), key, no,
         KitSignatureCheck::Malformed, "Kit Signature Malformed(UpDateMng.sig)"},
        {"of_another_control_file", v.control, true, v.signatureOfOther, key, no,
         KitSignatureCheck::Mismatch, "Kit Signature Mismatch(key=@)"},
        {"control_file_byte_changed", changedByte, true, v.signature, key, no,
         KitSignatureCheck::Mismatch, "Kit Signature Mismatch(key=@)"},
        {"signature_digit_changed", v.control, true, FlipDigit(v.signature, 40), key, no,
         KitSignatureCheck::Mismatch, "Kit Signature Mismatch(key=@)"},
        {"crlf_changed_to_lf", lfControl, true, v.signature, key, no, KitSignatureCheck::Mismatch,
         "Kit Signature Mismatch(key=@)"},
        {"another_key", v.control, true, v.signatureByOtherKey, key, no,
         KitSignatureCheck::UnknownKey, "Kit Signature UnknownKey(key=" + otherKeyId + ")"},
        {"another_key_naming_ours", v.control, true,
         Replace(v.signatureByOtherKey, otherKeyId, v.keyId), key, no, KitSignatureCheck::Mismatch,
         "Kit Signature Mismatch(key=@)"},
        {"another_curve", v.control, true, v.p384Signature, key, no, KitSignatureCheck::Malformed,
         "Kit Signature Malformed(UpDateMng.sig)"},
        {"another_curve_named_p256", v.control, true, p256Named, key, no,
         KitSignatureCheck::Malformed, "Kit Signature Malformed(UpDateMng.sig)"},
        {"another_algorithm_name", v.control, true,
         Replace(v.signature, "ecdsa-p256-sha256", "ecdsa-p256-sha512"), key, no,
         KitSignatureCheck::Malformed, "Kit Signature Malformed(UpDateMng.sig)"},
        {"over_sha512", v.control, true, v.sha512Signature, key, no, KitSignatureCheck::Mismatch,
         "Kit Signature Mismatch(key=@)"},
        {"der_instead_of_raw", v.control, true, v.derSignature, key, no,
         KitSignatureCheck::Malformed, "Kit Signature Malformed(UpDateMng.sig)"},
        {"der_in_128_digits", v.control, true, Replace(v.signature, hex, derAs128), key, no,
         KitSignatureCheck::Mismatch, "Kit Signature Mismatch(key=@)"},
        {"no_image_hash", v.noHashControl, true, v.signatureOfNoHash, key, no,
         KitSignatureCheck::NoImageHash, "Kit Signature NoImageHash(key=@)"},
        // A control file that is faulty as such says so first.
        {"incomplete_control_file", incomplete, true, v.signature, key, cf::kValueMissing,
         KitSignatureCheck::NotAsked, ""},
    };
}

// Each case gets a fixture of its own, and so an empty file map. TearDown runs before sys_ is
// destroyed, so the engine is not left with a pointer to it.
class KitSignatureFiles : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { hx::SetSystem(&sys_); }
    void TearDown() override { hx::SetSystem(nullptr); }
    hxtest::FakeSystem sys_;
};

TEST_P(KitSignatureFiles, KitIsUsedOnlyWhenItsSignatureVerifiesAndCoversTheImage) {
    const Case& c = GetParam();
    sys_.PutFile(u"C:\\Kit\\UpDateMng.txt", c.control);
    // Without this call the engine finds no signature file at all, which is the Missing case.
    if (c.sigPresent) sys_.PutFile(u"C:\\Kit\\UpDateMng.sig", c.sig);
    std::vector<hx::P256PublicKey> keys;
    for (const std::string& k : c.keys) keys.push_back(Point(k));
    hx::UpdateParams params;
    hx::KitSignatureResult signature;
    EXPECT_EQ(c.result, hx::ReadUpdateParams(u"C:\\Kit\\UpDateMng.txt", params, keys, &signature));
    EXPECT_EQ(c.check, signature.check);
    // An incomplete control file is refused before its signature is considered, so the verdict
    // stays NotAsked. That is also the verdict of a kit read without keys, which counts as
    // accepted, so here it says nothing about the result.
    if (c.result != cf::kValueMissing) {
        EXPECT_EQ(c.result == cf::kRead, hx::KitSignatureAccepted(signature));
    }
    std::string trace = c.trace;
    // The key ID comes from the vectors, so the rows need not repeat it. One replacement is
    // enough, as no row has more than one @.
    if (const size_t at = trace.find('@'); at != std::string::npos) {
        trace.replace(at, 1, TestKitSignatureVectors().keyId);
    }
    EXPECT_EQ(trace, hxtest::Narrow(hx::KitSignatureTraceText(signature)));
}

INSTANTIATE_TEST_SUITE_P(Kits, KitSignatureFiles, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The default reader uses the keys built in: none in this build, so an unsigned kit is used.
TEST(KitSignature, WithoutABuiltInKeyNothingChanges) {
    EXPECT_TRUE(hx::BuiltInKitKeys().empty());
    hxtest::FakeSystem sys;
    hx::SetSystem(&sys);
    // This control file has no image hash, which a given key would refuse even with a good
    // signature.
    sys.PutFile(u"C:\\Kit\\UpDateMng.txt", TestKitSignatureVectors().noHashControl);
    hx::UpdateParams params;
    EXPECT_EQ(cf::kRead, hx::ReadUpdateParams(u"C:\\Kit\\UpDateMng.txt", params));
    // FakeSystem also lists failed reads, so one entry shows that the signature file was not even
    // tried.
    EXPECT_EQ(1u, sys.ReadPaths().size()) << "only the control file is read";
    hx::SetSystem(nullptr);
}

// A hash that cannot be computed checks nothing, so the kit is not used.
TEST(KitSignature, SignatureThatCannotBeCheckedIsNotAccepted) {
    const KitSignatureVectors& v = TestKitSignatureVectors();
    hxtest::FakeSystem sys;
    hx::SetSystem(&sys);
    sys.PutFile(u"C:\\Kit\\UpDateMng.txt", v.control);
    sys.PutFile(u"C:\\Kit\\UpDateMng.sig", v.signature);
    // Both files are good, so the failing hash is the one thing that can cause the refusal.
    sys.sha256Fails = true;
    const std::vector<hx::P256PublicKey> keys{Point(v.key)};
    hx::UpdateParams params;
    hx::KitSignatureResult signature;
    EXPECT_EQ(cf::kNotSigned,
              hx::ReadUpdateParams(u"C:\\Kit\\UpDateMng.txt", params, keys, &signature));
    // Kept apart from Mismatch: nothing was compared, so the trace reports an error and names no
    // key, yet the kit is refused with the same result code.
    EXPECT_EQ(KitSignatureCheck::NotChecked, signature.check);
    EXPECT_EQ(u"Kit Signature Error", hx::KitSignatureTraceText(signature));
    hx::SetSystem(nullptr);
}

}  // namespace
