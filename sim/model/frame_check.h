// The logger's judgement of single frames: every byte of a probe, restart or write-block command
// that the protocol fixes, compared with what the logger expects. Written from the frame layout
// (formats/frame_layout.h) alone, not from the updater's frame builder, so that it can judge it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hxsim {

// What the logger knows in advance about an update (from its command line). A value not given
// is learnt from the first block (load address, first block's value) or only checked for what
// a complete control file guarantees (not zero; an image length that fits the block count).
struct UpdateExpectations {
    std::optional<uint32_t> loadAddress;  // x=: address of block 0
    std::optional<uint32_t> firstValue;   // e=: the first block's value
    std::optional<uint32_t> valY;         // y=: carried by the last block
    std::optional<uint32_t> valC;         // c=: carried by the last block
    std::optional<uint16_t> versionNo;    // version=: carried by the last block
    std::optional<uint32_t> imageLength;  // length=: image bytes; fixes the block count
};

// The first wrong field of a frame, in words, and how many fields were wrong.
struct FrameCheck {
    int wrongFields = 0;
    std::string first;  // "bytes 8-9 (paramB): expected 180 (0xb4), seen 0 (0x0)"

    bool Ok() const { return wrongFields == 0; }
    // Records one wrong field (only the first is described).
    void Wrong(uint32_t offset, uint32_t width, const char* field, uint32_t expected,
               uint32_t seen);
    // Records a wrong field that is not a plain value.
    void Wrong(const std::string& words);
};

// What the logger expects of the write-block command for block `index` of a transfer.
struct BlockContext {
    int32_t index = 0;
    std::optional<uint32_t> loadAddress;  // known or learnt from block 0
    UpdateExpectations expect;
};

// Whether the write-block command for `index` must be the last one (known only with length=).
std::optional<bool> ExpectLast(const UpdateExpectations& expect, int32_t index);

// 64-byte frames (length checked by the caller).
FrameCheck CheckProbe(const uint8_t* frame);
FrameCheck CheckRestart(const uint8_t* frame);
FrameCheck CheckWriteCmd(const uint8_t* frame, const BlockContext& context);
// The checksum field of a write-block command against the byte sum of its 128-byte block.
FrameCheck CheckChecksum(const uint8_t* frame, const uint8_t* block);

}  // namespace hxsim
