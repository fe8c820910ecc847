// SHA-256 and ECDSA P-256 verification on Windows through the system's BCrypt provider (Windows 7
// and later).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "engine/system.h"

namespace hx {
namespace {

bool Ok(NTSTATUS status) {
    return status >= 0;
}

// BCryptHashData takes a ULONG count: larger inputs go in parts.
constexpr size_t kMaxPart = 0x40000000;

constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);

}  // namespace

bool PlatformSha256(const uint8_t* data, size_t size, Sha256Digest& digest) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!Ok(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    bool done = false;
    DWORD objectSize = 0;
    DWORD got = 0;
    if (Ok(BCryptGetProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectSize),
                             sizeof objectSize, &got, 0))) {
        std::vector<UCHAR> object(objectSize);
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (Ok(BCryptCreateHash(alg, &hash, object.data(), objectSize, nullptr, 0, 0))) {
            bool fed = true;
            for (size_t at = 0; fed && at < size; at += kMaxPart) {
                const size_t part = size - at < kMaxPart ? size - at : kMaxPart;
                fed = Ok(BCryptHashData(hash, const_cast<PUCHAR>(data + at),
                                        static_cast<ULONG>(part), 0));
            }
            done = fed &&
                   Ok(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
            BCryptDestroyHash(hash);
        }
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return done;
}

SignatureCheck PlatformVerifyP256(const P256PublicKey& key, const Sha256Digest& digest,
                                  const P256Signature& signature) {
    // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y without the point's 0x04.
    if (key[0] != 0x04) return SignatureCheck::Error;
    BCRYPT_ECCKEY_BLOB header{};
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = 32;
    std::vector<UCHAR> blob(sizeof header + 64);
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, key.data() + 1, 64);

    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!Ok(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
        return SignatureCheck::Error;
    }
    SignatureCheck check = SignatureCheck::Error;
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (Ok(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob.data(),
                               static_cast<ULONG>(blob.size()), 0))) {
        // BCrypt takes the raw pair as it is.
        const NTSTATUS status = BCryptVerifySignature(
            handle, nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
            const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0);
        if (Ok(status)) {
            check = SignatureCheck::Valid;
        } else if (status == kInvalidSignature) {
            check = SignatureCheck::Invalid;
        }
        BCryptDestroyKey(handle);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return check;
}

}  // namespace hx
