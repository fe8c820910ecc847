/*
 * Checks the signature line of an update kit against the built-in keys. CheckKitSignature parses
 * the line, finds the key whose id it names, hashes the control file and has the system layer
 * verify the pair. Its steps run in a fixed order and the first that fails decides the result,
 * which KitSignatureAccepted and KitSignatureTraceText then read.
 */
#include "engine/kit_signature.h"

#include <string_view>

#include "engine/image_hash.h"
#include "formats/update_kit.h"

namespace hx {
namespace {

constexpr std::string_view kAlgorithm = "ecdsa-p256-sha256";
// Two hex digits for each of the 64 bytes of the pair.
constexpr size_t kSignatureDigits = 128;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Upper case is refused because the key id is later compared as text with KitKeyId, which yields
// lower case.
bool LowerHex(std::string_view text) {
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

struct SignatureLine {
    std::string keyId;
    P256Signature pair{};
};

// Exactly "ALGORITHM KEYID SIG", one blank between, optionally ended by LF or CR LF.
bool ParseLine(const std::vector<uint8_t>& bytes, SignatureLine* line) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    // The algorithm name has 17 characters, so the key id starts at 18, the signature at 18 + 16 +
    // 1 = 35, and the whole line has 163.
    const size_t keyAt = kAlgorithm.size() + 1;
    const size_t sigAt = keyAt + kKitKeyIdDigits + 1;
    // The length is tested first; the fixed positions read here and below are then inside the
    // text.
    if (text.size() != sigAt + kSignatureDigits || !text.starts_with(kAlgorithm) ||
        text[keyAt - 1] != ' ' || text[sigAt - 1] != ' ') {
        return false;
    }
    const std::string_view keyId = text.substr(keyAt, kKitKeyIdDigits);
    if (!LowerHex(keyId)) return false;
    for (size_t i = 0; i < line->pair.size(); ++i) {
        const int hi = HexDigit(text[sigAt + 2 * i]);
        const int lo = HexDigit(text[sigAt + 2 * i + 1]);
        // The pair may be partly filled by now, so a line that failed to parse must not be used.
        if (hi < 0 || lo < 0) return false;
        line->pair[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    line->keyId = std::string(keyId);
    return true;
}

std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::string KitKeyId(const P256PublicKey& key) {
    // A failed hash is an empty string, and its substr from 0 is empty too, so the failure reaches
    // the caller.
    return Sha256Hex(std::vector<uint8_t>(key.begin(), key.end())).substr(0, kKitKeyIdDigits);
}

KitSignatureResult CheckKitSignature(const std::vector<uint8_t>& controlFile,
                                     const std::vector<uint8_t>* signature, bool hasImageHash,
                                     KitKeys keys) {
    KitSignatureResult result;
    if (keys.empty()) return result;
    if (signature == nullptr) {
        result.check = KitSignatureCheck::Missing;
        return result;
    }
    SignatureLine line;
    if (!ParseLine(*signature, &line)) {
        result.check = KitSignatureCheck::Malformed;
        return result;
    }
    // Stored before the key lookup, so the trace can name the key even when it is unknown.
    result.keyId = line.keyId;
    const P256PublicKey* key = nullptr;
    for (const P256PublicKey& k : keys) {
        const std::string id = KitKeyId(k);
        // A key whose id can't be computed might be the one named, so the search ends as
        // NotChecked instead of reporting an unknown key.
        if (id.empty()) {
            result.check = KitSignatureCheck::NotChecked;
            return result;
        }
        if (id == line.keyId) {
            // Points into the caller's keys, since k is a reference; their storage must last until
            // the verification below.
            key = &k;
            break;
        }
    }
    if (key == nullptr) {
        result.check = KitSignatureCheck::UnknownKey;
        return result;
    }
    // The digest covers the bytes as read; changing line ends or encoding before this call would
    // break a valid signature.
    Sha256Digest digest{};
    if (!System().Sha256(controlFile.data(), controlFile.size(), digest)) {
        result.check = KitSignatureCheck::NotChecked;
        return result;
    }
    switch (System().VerifyP256(*key, digest, line.pair)) {
        case SignatureCheck::Valid:
            // A valid signature over a control file without an image hash says nothing about the
            // image, and KitSignatureAccepted refuses that result.
            result.check =
                hasImageHash ? KitSignatureCheck::Verified : KitSignatureCheck::NoImageHash;
            break;
        case SignatureCheck::Invalid:
            result.check = KitSignatureCheck::Mismatch;
            break;
        case SignatureCheck::Error:
            result.check = KitSignatureCheck::NotChecked;
            break;
    }
    return result;
}

bool KitSignatureAccepted(const KitSignatureResult& result) {
    return result.check == KitSignatureCheck::NotAsked ||
           result.check == KitSignatureCheck::Verified;
}

std::u16string KitSignatureTraceText(const KitSignatureResult& result) {
    const std::u16string key = u"(key=" + Ascii(result.keyId) + u")";
    switch (result.check) {
        case KitSignatureCheck::Verified:
            return u"Kit Signature Verified" + key;
        case KitSignatureCheck::Missing:
            return u"Kit Signature Missing(UpDateMng.sig)";
        case KitSignatureCheck::Malformed:
            return u"Kit Signature Malformed(UpDateMng.sig)";
        case KitSignatureCheck::UnknownKey:
            return u"Kit Signature UnknownKey" + key;
        case KitSignatureCheck::Mismatch:
            return u"Kit Signature Mismatch" + key;
        case KitSignatureCheck::NoImageHash:
            return u"Kit Signature NoImageHash" + key;
        case KitSignatureCheck::NotChecked:
            return u"Kit Signature Error";
        case KitSignatureCheck::NotAsked:
            break;
    }
    return {};
}

std::u16string KitSignaturePath(const std::u16string& controlFilePath) {
    // The separator is kept: "C:\kit\a.txt" gives "C:\kit\" followed by the signature's file name.
    const size_t slash = controlFilePath.rfind(u'\\');
    if (slash == std::u16string::npos) return {};
    return controlFilePath.substr(0, slash + 1) + kKitSignatureFile16;
}

}  // namespace hx
