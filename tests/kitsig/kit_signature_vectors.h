// Keys, control files and signature lines made for this build tree by make_test_keys.py.
#pragma once

#include <string>

struct KitSignatureVectors {
    std::string image;                // the image the control files' "#H#" lines name
    std::string key;                  // the test maker's public key, 65-byte point
    std::string otherKey;             // a second key's point
    std::string keyId;                // the test maker's KEYID
    std::string control;              // a control file with "#H#", CR LF line ends
    std::string otherControl;         // another control file (another version)
    std::string noHashControl;        // the control file without its "#H#" line
    std::string signature;            // sign-kit.py's line for control
    std::string signatureOfOther;     // ... for otherControl
    std::string signatureByOtherKey;  // control signed with the second key
    std::string signatureOfNoHash;    // noHashControl signed with the test maker's key
    std::string derSignature;         // control's signature as DER instead of the raw pair
    std::string sha512Signature;      // control signed over SHA-512 instead of SHA-256
    std::string p384Signature;        // control signed with a P-384 key (ecdsa-p384-sha384)
};

const KitSignatureVectors& TestKitSignatureVectors();
