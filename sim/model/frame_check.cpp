#include "sim/model/frame_check.h"

#include <cstdio>

#include "sim/model/protocol.h"

namespace hxsim {
namespace {

uint32_t Get(const uint8_t* f, uint32_t offset, uint32_t width) {
    return GetLe(f + offset, width);
}

void Expect(FrameCheck& c, const uint8_t* f, uint32_t offset, uint32_t width, const char* field,
            uint32_t expected) {
    const uint32_t seen = Get(f, offset, width);
    if (seen != expected) c.Wrong(offset, width, field, expected, seen);
}

// Bytes [from, to) must be zero; the first that is not is the one reported.
void ExpectZeros(FrameCheck& c, const uint8_t* f, uint32_t from, uint32_t to, const char* field) {
    for (uint32_t b = from; b < to; ++b) {
        if (f[b] != 0) {
            c.Wrong(b, 1, field, 0, f[b]);
            return;
        }
    }
}

void ExpectNonZero(FrameCheck& c, const uint8_t* f, uint32_t offset, const char* field,
                   const char* what) {
    if (Get(f, offset, 4) != 0) return;
    char words[128];
    std::snprintf(words, sizeof words, "bytes %u-%u (%s): expected %s (not 0), seen 0",
                  static_cast<unsigned>(offset), static_cast<unsigned>(offset + 3), field, what);
    c.Wrong(words);
}

// A probe or restart frame: code and number, everything else zero.
FrameCheck CheckPlain(const uint8_t* f, uint8_t code, uint16_t number) {
    FrameCheck c;
    Expect(c, f, 0, 1, "code", code);
    ExpectZeros(c, f, 1, 4, "reserved");
    Expect(c, f, 4, 2, "paramA", 0);
    Expect(c, f, 6, 2, "dataMngNo", number);
    Expect(c, f, 8, 2, "paramB", 0);
    ExpectZeros(c, f, 10, kFrame, "body");
    return c;
}

}  // namespace

void FrameCheck::Wrong(uint32_t offset, uint32_t width, const char* field, uint32_t expected,
                       uint32_t seen) {
    char words[160];
    if (width == 1) {
        std::snprintf(words, sizeof words, "byte %u (%s): expected %u (0x%x), seen %u (0x%x)",
                      static_cast<unsigned>(offset), field, static_cast<unsigned>(expected),
                      static_cast<unsigned>(expected), static_cast<unsigned>(seen),
                      static_cast<unsigned>(seen));
    } else {
        std::snprintf(words, sizeof words, "bytes %u-%u (%s): expected %u (0x%x), seen %u (0x%x)",
                      static_cast<unsigned>(offset), static_cast<unsigned>(offset + width - 1),
                      field, static_cast<unsigned>(expected), static_cast<unsigned>(expected),
                      static_cast<unsigned>(seen), static_cast<unsigned>(seen));
    }
    Wrong(std::string(words));
}

void FrameCheck::Wrong(const std::string& words) {
    if (wrongFields++ == 0) first = words;
}

std::optional<bool> ExpectLast(const UpdateExpectations& expect, int32_t index) {
    if (!expect.imageLength) return std::nullopt;
    const uint64_t blocks = (static_cast<uint64_t>(*expect.imageLength) + kBlock - 1) / kBlock;
    return static_cast<uint64_t>(index) + 1 == blocks;
}

FrameCheck CheckProbe(const uint8_t* frame) {
    return CheckPlain(frame, kProbe, 1);
}

FrameCheck CheckRestart(const uint8_t* frame) {
    return CheckPlain(frame, kRestart, 2);
}

FrameCheck CheckWriteCmd(const uint8_t* f, const BlockContext& context) {
    FrameCheck c;
    const UpdateExpectations& e = context.expect;
    const uint32_t i = static_cast<uint32_t>(context.index);
    if (e.imageLength) {
        const uint64_t blocks = (static_cast<uint64_t>(*e.imageLength) + kBlock - 1) / kBlock;
        if (i >= blocks) {
            c.Wrong("block " + std::to_string(i) + " is beyond the image's " +
                    std::to_string(blocks) + " blocks");
        }
    }
    // Without length= the last block is the one that says so (its length is checked below).
    const bool last = ExpectLast(e, context.index).value_or(f[29] != 0);

    Expect(c, f, 0, 1, "code", kWriteBlock);
    ExpectZeros(c, f, 1, 4, "reserved");
    Expect(c, f, 4, 2, "paramA", 2);
    Expect(c, f, 6, 2, "dataMngNo", (100 + i) & 0xFFFFu);
    Expect(c, f, 8, 2, "paramB", 180);
    ExpectZeros(c, f, 10, 12, "reserved");
    if (context.loadAddress) {
        Expect(c, f, 12, 4, "blockAddress", *context.loadAddress + i * kBlock);
    } else {
        ExpectNonZero(c, f, 12, "blockAddress", "the load address");
    }
    Expect(c, f, 16, 4, "blockLength", kBlock);
    if (i != 0) {
        Expect(c, f, 20, 4, "valE", 0);
    } else if (e.firstValue) {
        Expect(c, f, 20, 4, "valE", *e.firstValue);
    } else {
        ExpectNonZero(c, f, 20, "valE", "the first block's value");
    }
    // Bytes 24-27 (checksum) are judged with the data block.
    Expect(c, f, 28, 1, "boundaryFlag", (i == 0 || last) ? 1 : 0);
    if (e.imageLength) {
        Expect(c, f, 29, 1, "lastFlag", last ? 1 : 0);
    } else if (f[29] > 1) {
        c.Wrong("byte 29 (lastFlag): expected 0 or 1, seen " + std::to_string(f[29]));
    }
    ExpectZeros(c, f, 30, 31, "reserved");
    if (!last) {
        Expect(c, f, 31, 2, "versionNo", 0);
        Expect(c, f, 33, 4, "valC", 0);
        Expect(c, f, 37, 4, "valY", 0);
        Expect(c, f, 41, 4, "imageLength", 0);
    } else {
        if (e.versionNo) Expect(c, f, 31, 2, "versionNo", *e.versionNo);
        if (e.valC) {
            Expect(c, f, 33, 4, "valC", *e.valC);
        } else {
            ExpectNonZero(c, f, 33, "valC", "the last block's value C");
        }
        if (e.valY) {
            Expect(c, f, 37, 4, "valY", *e.valY);
        } else {
            ExpectNonZero(c, f, 37, "valY", "the last block's value Y");
        }
        if (e.imageLength) {
            Expect(c, f, 41, 4, "imageLength", *e.imageLength);
        } else {
            const uint32_t length = Get(f, 41, 4);
            if (length <= i * kBlock || length > (i + 1) * kBlock) {
                c.Wrong("bytes 41-44 (imageLength): expected " + std::to_string(i * kBlock + 1) +
                        ".." + std::to_string((i + 1) * kBlock) + " for a last block " +
                        std::to_string(i) + ", seen " + std::to_string(length));
            }
        }
    }
    ExpectZeros(c, f, 45, kFrame, "reserved");
    return c;
}

FrameCheck CheckChecksum(const uint8_t* frame, const uint8_t* block) {
    FrameCheck c;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBlock; ++b) sum += block[b];
    Expect(c, frame, 24, 4, "checksum", sum);
    return c;
}

}  // namespace hxsim
