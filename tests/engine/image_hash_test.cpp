/*
 * Follows an image's expected SHA-256 from its text form to the verdict and its trace line.
 * Sha256Hex gives lower-case hex, ParseImageHash brings an accepted value into that same form, and
 * CheckImageHash takes such a string together with the image. ImageHashTraceText then words the
 * result within the length of a trace record.
 */
#include "engine/image_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/system.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Known answers of SHA-256 through the platform's own library (libcrypto here, BCrypt when this
// suite runs as a Windows program), whole and in lower-case hex.
TEST(ImageHash, PlatformSha256GivesTheKnownDigests) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        const char* hex;
    };
    // The lengths exercise the padding: the 56-byte message plus its end mark and 8-byte length is
    // 65 bytes, one more than a block holds, so it spills into a second.
    const Case cases[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two_blocks", Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million_a", std::vector<uint8_t>(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hex, hx::Sha256Hex(c.data));
    }
}

TEST(ImageHash, ValueIsExactly64HexDigitsOfEitherCase) {
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::u16string digits(lower.begin(), lower.end());
    std::u16string upper = digits;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    struct Case {
        const char* name;
        std::u16string value;
        bool ok;
    };
    // not_hex, blank_inside, prefix and the lookalike are all 64 characters long, so a length
    // check alone would let them through.
    const Case cases[] = {
        {"lower", digits, true},
        {"upper", upper, true},
        {"mixed", upper.substr(0, 32) + digits.substr(32), true},
        {"empty", u"", false},
        {"63_digits", digits.substr(1), false},
        {"65_digits", digits + u"0", false},
        {"not_hex", digits.substr(1) + u"g", false},
        {"blank_inside", digits.substr(0, 31) + u" " + digits.substr(32), false},
        {"trailing_blank", digits + u" ", false},
        {"leading_blank", u" " + digits, false},
        {"prefix", u"0x" + digits.substr(2), false},
        {"latin1_digit_lookalike", digits.substr(1) + u"\u00bd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused value must leave the output as it was; an accepted one comes out in lower
        // case, whatever case went in.
        std::string got = "untouched";
        EXPECT_EQ(c.ok, hx::ParseImageHash(c.value, &got));
        EXPECT_EQ(c.ok ? lower : "untouched", got);
    }
}

TEST(ImageHash, CheckAndItsTraceLine) {
    const std::vector<uint8_t> image = Bytes("abc");
    const std::string good = hx::Sha256Hex(image);
    // A well-formed hash of different data, so the mismatch comes from the comparison and not from
    // parsing.
    const std::string other = hx::Sha256Hex(Bytes("abd"));

    EXPECT_EQ(hx::ImageHashCheck::NotAsked, hx::CheckImageHash("", image).check);

    const hx::ImageHashResult match = hx::CheckImageHash(good, image);
    EXPECT_EQ(hx::ImageHashCheck::Match, match.check);
    EXPECT_EQ(u"Image SHA-256 Match", hx::ImageHashTraceText(match, good));

    const hx::ImageHashResult mismatch = hx::CheckImageHash(other, image);
    EXPECT_EQ(hx::ImageHashCheck::Mismatch, mismatch.check);
    EXPECT_EQ(good, mismatch.actual);
    // Both hashes shortened to what a trace record holds (76 characters).
    const std::u16string line = hx::ImageHashTraceText(mismatch, other);
    EXPECT_EQ(u"Image SHA-256 Mismatch(image=ba7816bf8f01cfea,expected=" +
                  std::u16string(other.begin(), other.begin() + 16) + u")",
              line);
    // With 16 digits of each hash the line has 29 + 16 + 10 + 16 + 1 = 72 characters; with all 64
    // digits it would have 168.
    EXPECT_LE(line.size(), 76u);
}

}  // namespace
