// SHA-256 on Windows through the system's BCrypt provider.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <vector>

#include "engine/system.h"

namespace hx {
namespace {

bool Ok(NTSTATUS status) {
    return status >= 0;
}

// BCryptHashData takes a ULONG count: larger inputs go in parts.
constexpr size_t kMaxPart = 0x40000000;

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

}  // namespace hx
