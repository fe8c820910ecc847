// SHA-256 on POSIX through OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "engine/system.h"

namespace hx {

bool PlatformSha256(const uint8_t* data, size_t size, Sha256Digest& digest) {
    unsigned int length = 0;
    // Gives a null data pointer a real address to pass on; with size 0 no byte of it is hashed.
    const uint8_t empty = 0;
    if (EVP_Digest(data != nullptr ? data : &empty, size, digest.data(), &length, EVP_sha256(),
                   nullptr) != 1) {
        return false;
    }
    return length == digest.size();
}

}  // namespace hx
