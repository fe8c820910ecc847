// The maker's signature of an update kit: "UpDateMng.sig" beside the control file holds one line
// "ecdsa-p256-sha256 KEYID SIG", an ECDSA P-256 signature (the raw pair r, s in hex) of the
// SHA-256 of the control file's exact bytes. The control file's "#H#" line carries the image's
// hash, so a verified signature covers the image too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/kit_keys.h"

namespace hx {

constexpr size_t kKitKeyIdDigits = 16;

// A key's KEYID: the first 16 lower-case hex digits of the SHA-256 of its 65-byte point; empty
// when the hash could not be computed.
std::string KitKeyId(const P256PublicKey& key);

enum class KitSignatureCheck {
    NotAsked,     // no key built in: no signature is looked at
    Verified,     // signed under a built-in key, image covered by "#H#"
    Missing,      // no UpDateMng.sig
    Malformed,    // not one line of the form, or it could not be read
    UnknownKey,   // its KEYID names no built-in key
    Mismatch,     // it does not verify under the key it names
    NoImageHash,  // it verifies, but without "#H#" the image is not covered
    NotChecked,   // the platform could not check it
};

struct KitSignatureResult {
    KitSignatureCheck check = KitSignatureCheck::NotAsked;
    std::string keyId;  // the KEYID the signature named, when it could be read
};

// signature: the bytes of UpDateMng.sig, nullptr when there is no such file. With no keys nothing
// is looked at.
KitSignatureResult CheckKitSignature(const std::vector<uint8_t>& controlFile,
                                     const std::vector<uint8_t>* signature, bool hasImageHash,
                                     KitKeys keys);

// True when the kit may be used: no key asked for a signature, or it was verified.
bool KitSignatureAccepted(const KitSignatureResult& result);

// The trace line of a check that was asked for.
std::u16string KitSignatureTraceText(const KitSignatureResult& result);

// "<folder>\UpDateMng.sig" for "<folder>\<control file>"; empty when the path names no folder.
std::u16string KitSignaturePath(const std::u16string& controlFilePath);

}  // namespace hx
