// SHA-256 and ECDSA P-256 verification on POSIX through OpenSSL's libcrypto.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

#include "engine/system.h"

namespace hx {
namespace {

// The DER SubjectPublicKeyInfo of an uncompressed P-256 key is this header and the 65-byte point:
// the curve is fixed by the bytes, whatever the point says.
constexpr uint8_t kP256InfoHeader[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                       0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                       0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

EVP_PKEY* ImportKey(const P256PublicKey& key) {
    std::vector<uint8_t> info(kP256InfoHeader, kP256InfoHeader + sizeof kP256InfoHeader);
    info.insert(info.end(), key.begin(), key.end());
    const unsigned char* at = info.data();
    return d2i_PUBKEY(nullptr, &at, static_cast<long>(info.size()));
}

// libcrypto verifies DER signatures: the raw pair re-encoded.
std::vector<uint8_t> DerSignature(const P256Signature& signature) {
    std::vector<uint8_t> der;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    if (sig != nullptr && r != nullptr && s != nullptr && ECDSA_SIG_set0(sig, r, s) == 1) {
        r = s = nullptr;  // owned by sig now
        unsigned char* out = nullptr;
        const int length = i2d_ECDSA_SIG(sig, &out);
        if (length > 0) der.assign(out, out + length);
        OPENSSL_free(out);
    }
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return der;
}

}  // namespace

SignatureCheck PlatformVerifyP256(const P256PublicKey& key, const Sha256Digest& digest,
                                  const P256Signature& signature) {
    EVP_PKEY* pkey = ImportKey(key);
    if (pkey == nullptr) return SignatureCheck::Error;
    SignatureCheck check = SignatureCheck::Error;
    const std::vector<uint8_t> der = DerSignature(signature);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    if (!der.empty() && ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1) {
        check = EVP_PKEY_verify(ctx, der.data(), der.size(), digest.data(), digest.size()) == 1
                    ? SignatureCheck::Valid
                    : SignatureCheck::Invalid;
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return check;
}

bool PlatformSha256(const uint8_t* data, size_t size, Sha256Digest& digest) {
    unsigned int length = 0;
    const uint8_t empty = 0;
    if (EVP_Digest(data != nullptr ? data : &empty, size, digest.data(), &length, EVP_sha256(),
                   nullptr) != 1) {
        return false;
    }
    return length == digest.size();
}

}  // namespace hx
