#include "sim/model/frame_check.h"

#include <cstdio>

#include "formats/frame_layout.h"

namespace hxsim {
namespace {

using hx::FrameField;

void Expect(FrameCheck& c, const uint8_t* f, FrameField field, uint32_t expected) {
    const uint32_t seen = hx::FieldValue(f, field);
    if (seen != expected) {
        c.Wrong(static_cast<uint32_t>(field.offset), static_cast<uint32_t>(field.width), field.name,
                expected, seen);
    }
}

// Bytes [from, to) must be zero; the first that is not is the one reported.
void ExpectZeros(FrameCheck& c, const uint8_t* f, size_t from, size_t to, const char* field) {
    for (size_t b = from; b < to; ++b) {
        if (f[b] != 0) {
            c.Wrong(static_cast<uint32_t>(b), 1, field, 0, f[b]);
            return;
        }
    }
}

// "bytes 12-15 (blockAddress)": where a field is, in words.
std::string Where(FrameField field) {
    char words[64];
    std::snprintf(words, sizeof words, "bytes %u-%u (%s)", static_cast<unsigned>(field.offset),
                  static_cast<unsigned>(field.End() - 1), field.name);
    return words;
}

void ExpectNonZero(FrameCheck& c, const uint8_t* f, FrameField field, const char* what) {
    if (hx::FieldValue(f, field) != 0) return;
    c.Wrong(Where(field) + ": expected " + what + " (not 0), seen 0");
}

// A probe or restart frame: code and number, everything else zero.
FrameCheck CheckPlain(const uint8_t* f, uint8_t code, uint16_t number) {
    FrameCheck c;
    Expect(c, f, hx::kCodeField, code);
    ExpectZeros(c, f, hx::kCodeField.End(), hx::kParamAField.offset, "reserved");
    Expect(c, f, hx::kParamAField, 0);
    Expect(c, f, hx::kMngNoField, number);
    Expect(c, f, hx::kParamBField, 0);
    ExpectZeros(c, f, hx::kParamBField.End(), hx::kFrameSize, "body");
    return c;
}

}  // namespace

void FrameCheck::Wrong(uint32_t offset, uint32_t width, const char* field, uint32_t expected,
                       uint32_t seen) {
    // The range in the text is inclusive: offset 12 with width 4 reads "bytes 12-15".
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
    // The count is tested before it is raised, so only the first call stores its words.
    if (wrongFields++ == 0) first = words;
}

std::optional<bool> ExpectLast(const UpdateExpectations& expect, int32_t index) {
    if (!expect.imageLength) return std::nullopt;
    return static_cast<uint64_t>(index) + 1 == hx::BlockCount(*expect.imageLength);
}

FrameCheck CheckProbe(const uint8_t* frame) {
    return CheckPlain(frame, hx::kCmdProbe, hx::kProbeMngNo);
}

FrameCheck CheckRestart(const uint8_t* frame) {
    return CheckPlain(frame, hx::kCmdRestart, hx::kRestartMngNo);
}

FrameCheck CheckWriteCmd(const uint8_t* f, const BlockContext& context) {
    FrameCheck c;
    const UpdateExpectations& e = context.expect;
    const uint32_t i = static_cast<uint32_t>(context.index);
    if (e.imageLength) {
        const uint64_t blocks = hx::BlockCount(*e.imageLength);
        if (i >= blocks) {
            c.Wrong("block " + std::to_string(i) + " is beyond the image's " +
                    std::to_string(blocks) + " blocks");
        }
    }
    // Without length= the last block is the one that says so (its length is checked below).
    const uint32_t lastFlag = hx::FieldValue(f, hx::kLastFlagField);
    const bool last = ExpectLast(e, context.index).value_or(lastFlag != 0);
    const auto block = static_cast<uint32_t>(hx::kBlockSize);

    Expect(c, f, hx::kCodeField, hx::kCmdWriteBlock);
    ExpectZeros(c, f, hx::kCodeField.End(), hx::kParamAField.offset, "reserved");
    Expect(c, f, hx::kParamAField, hx::kWriteParamA);
    Expect(c, f, hx::kMngNoField, (hx::kFirstBlockMngNo + i) & 0xFFFFu);
    Expect(c, f, hx::kParamBField, hx::kWriteParamB);
    ExpectZeros(c, f, hx::kParamBField.End(), hx::kBlockAddressField.offset, "reserved");
    if (context.loadAddress) {
        Expect(c, f, hx::kBlockAddressField, *context.loadAddress + i * block);
    } else {
        ExpectNonZero(c, f, hx::kBlockAddressField, "the load address");
    }
    Expect(c, f, hx::kBlockLengthField, block);
    if (i != 0) {
        Expect(c, f, hx::kValEField, 0);
    } else if (e.firstValue) {
        Expect(c, f, hx::kValEField, *e.firstValue);
    } else {
        ExpectNonZero(c, f, hx::kValEField, "the first block's value");
    }
    // The checksum is judged with the data block.
    Expect(c, f, hx::kBoundaryFlagField, (i == 0 || last) ? 1 : 0);
    if (e.imageLength) {
        Expect(c, f, hx::kLastFlagField, last ? 1 : 0);
    } else if (lastFlag > 1) {
        c.Wrong("byte " + std::to_string(hx::kLastFlagField.offset) + " (" +
                hx::kLastFlagField.name + "): expected 0 or 1, seen " + std::to_string(lastFlag));
    }
    ExpectZeros(c, f, hx::kLastFlagField.End(), hx::kVersionNoField.offset, "reserved");
    if (!last) {
        for (const FrameField field :
             {hx::kVersionNoField, hx::kValCField, hx::kValYField, hx::kImageLengthField}) {
            Expect(c, f, field, 0);
        }
    } else {
        if (e.versionNo) Expect(c, f, hx::kVersionNoField, *e.versionNo);
        if (e.valC) {
            Expect(c, f, hx::kValCField, *e.valC);
        } else {
            ExpectNonZero(c, f, hx::kValCField, "the last block's value C");
        }
        if (e.valY) {
            Expect(c, f, hx::kValYField, *e.valY);
        } else {
            ExpectNonZero(c, f, hx::kValYField, "the last block's value Y");
        }
        if (e.imageLength) {
            Expect(c, f, hx::kImageLengthField, *e.imageLength);
        } else {
            const uint32_t length = hx::FieldValue(f, hx::kImageLengthField);
            if (length <= i * block || length > (i + 1) * block) {
                c.Wrong(Where(hx::kImageLengthField) + ": expected " +
                        std::to_string(i * block + 1) + ".." + std::to_string((i + 1) * block) +
                        " for a last block " + std::to_string(i) + ", seen " +
                        std::to_string(length));
            }
        }
    }
    ExpectZeros(c, f, hx::kImageLengthField.End(), hx::kFrameSize, "reserved");
    return c;
}

FrameCheck CheckChecksum(const uint8_t* frame, const uint8_t* block) {
    FrameCheck c;
    Expect(c, frame, hx::kChecksumField, hx::BlockChecksum(block));
    return c;
}

}  // namespace hxsim
