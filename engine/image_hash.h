// The kit's image hash: the control file's "#H#" line carries the SHA-256 of the image, so that a
// cut-off download or a damaged copy is never sent to a logger.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/failures.h"
#include "engine/sinks.h"

namespace hx {

constexpr size_t kSha256HexDigits = 64;

// The "#H#" value as lower-case hex: exactly 64 hexadecimal digits of either case, nothing
// before or after them; false for anything else.
bool ParseImageHash(std::u16string_view value, std::string* lowerHex);

// The SHA-256 of bytes as 64 lower-case hex digits (through the system layer); empty when it
// could not be computed.
std::string Sha256Hex(const std::vector<uint8_t>& bytes);

enum class ImageHashCheck {
    NotAsked,     // no "#H#" line: the image is sent as it is
    Match,        // the image is the kit's
    Mismatch,     // another image: never sent
    NotComputed,  // the hash could not be computed: not sent either
};

struct ImageHashResult {
    ImageHashCheck check = ImageHashCheck::NotAsked;
    std::string actual;  // the image's hash, lower-case hex; empty when not computed
};

// expected: the "#H#" value in lower-case hex, empty when the control file has no such line.
ImageHashResult CheckImageHash(const std::string& expected, const std::vector<uint8_t>& image);

// The trace line of a check that was asked for.
std::u16string ImageHashTraceText(const ImageHashResult& result, const std::string& expected);

// The check before the first frame: traces its result and gives the failure that refuses the
// image, or Failure::kNone when the image may be sent.
Failure VerifyImageHash(const std::string& expected, const std::vector<uint8_t>& image,
                        TraceSink& trace);

}  // namespace hx
