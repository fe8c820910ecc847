/*
 * Decides whether an image may be sent by comparing its SHA-256 with the value from the control
 * file. ParseImageHash brings the expected value to lower case, CheckImageHash computes and
 * compares, and VerifyImageHash traces the outcome and turns it into a Failure. Nothing is kept
 * between calls.
 */
#include "engine/image_hash.h"

#include "engine/system.h"

namespace hx {
namespace {

// A trace line holds 76 characters: enough of each hash to tell two images apart.
constexpr size_t kTracedDigits = 16;

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Widens char by char, which is right only for ASCII such as the hex digits passed here.
std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

bool ParseImageHash(std::u16string_view value, std::string* lowerHex) {
    if (value.size() != kSha256HexDigits) return false;
    // Collected aside, so a refused value leaves *lowerHex untouched.
    std::string hex;
    hex.reserve(kSha256HexDigits);
    for (const char16_t c : value) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        hex += "0123456789abcdef"[d];
    }
    *lowerHex = std::move(hex);
    return true;
}

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
    Sha256Digest digest{};
    // A computed hash has 64 digits, so the empty string can stand for failure without being
    // mistaken for one.
    if (!System().Sha256(bytes.data(), bytes.size(), digest)) return {};
    std::string hex;
    hex.reserve(kSha256HexDigits);
    for (const uint8_t b : digest) {
        // High half first: 0xA7 gives 'a' (10), then '7'.
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 0x0F];
    }
    return hex;
}

ImageHashResult CheckImageHash(const std::string& expected, const std::vector<uint8_t>& image) {
    ImageHashResult result;
    // Without an expected hash the image is not even hashed, and the result keeps its default
    // NotAsked.
    if (expected.empty()) return result;
    result.actual = Sha256Hex(image);
    if (result.actual.empty()) {
        result.check = ImageHashCheck::NotComputed;
    } else {
        // Plain text comparison: expected must be in lower case, as ParseImageHash leaves it, or
        // equal hashes would differ.
        result.check = result.actual == expected ? ImageHashCheck::Match : ImageHashCheck::Mismatch;
    }
    return result;
}

std::u16string ImageHashTraceText(const ImageHashResult& result, const std::string& expected) {
    switch (result.check) {
        case ImageHashCheck::Match:
            return u"Image SHA-256 Match";
        case ImageHashCheck::Mismatch:
            return u"Image SHA-256 Mismatch(image=" +
                   Ascii(result.actual.substr(0, kTracedDigits)) + u",expected=" +
                   Ascii(expected.substr(0, kTracedDigits)) + u")";
        case ImageHashCheck::NotComputed:
            return u"Image SHA-256 Error";
        case ImageHashCheck::NotAsked:
            break;
    }
    return {};
}

Failure VerifyImageHash(const std::string& expected, const std::vector<uint8_t>& image,
                        TraceSink& trace) {
    const ImageHashResult result = CheckImageHash(expected, image);
    // Leaves before tracing, since ImageHashTraceText has only an empty line for this case.
    if (result.check == ImageHashCheck::NotAsked) return Failure::kNone;
    TraceTo(trace, ImageHashTraceText(result, expected));
    switch (result.check) {
        case ImageHashCheck::Match:
            return Failure::kNone;
        case ImageHashCheck::Mismatch:
            return Failure::kImageDamaged;
        case ImageHashCheck::NotComputed:
        case ImageHashCheck::NotAsked:
            break;
    }
    // An image that could not be checked is not sent either.
    return Failure::kImageUnreadable;
}

}  // namespace hx
