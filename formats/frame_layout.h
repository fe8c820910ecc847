// The logger's frames and the pauses between them: the 64-byte command frame the updater
// writes, the 128-byte data block that follows a write-block command, and the 64-byte answer the
// logger gives. The engine that builds them, the viewer that explains them and the simulated
// logger that reads them take the layout from here. Fields are little-endian, several unaligned;
// every byte not named is 0.
//
// Command frame, 64 bytes:
//   offset  bytes  field
//   0       1      code: 0x58 probe, 0xD7 write-block, 0xC2 restart
//   4       2      paramA: 2 in write-block frames, else 0
//   6       2      dataMngNo: 1 probe, 2 restart, 100 + block index (mod 65536) write-block
//   8       2      paramB: 180 in write-block frames, else 0
// and in write-block frames only:
//   12      4      blockAddress: block index * 128 + the load address
//   16      4      blockLength: 128
//   20      4      valE: block 0 only
//   24      4      checksum: the sum of the data block's bytes, in 32 bits
//   28      1      boundaryFlag: 1 on the first and on the last block
//   29      1      lastFlag: 1 on the last block
//   31      2      versionNo: last block only
//   33      4      valC: last block only
//   37      4      valY: last block only
//   41      4      imageLength: last block only, the image's length not rounded up
//
// Answer, 64 bytes; no other byte of it is read:
//   0       1      code: the command's, echoed
//   2       1      status: 6 acknowledged, 9 recording, 15 not accepted
//   6       2      dataMngNo: the command's, echoed
//   12      4      resWord: a write-block answer's error code in its low 16 bits (0: none), a
//                  probe answer's model code in bits 17..23
#pragma once

#include <cstddef>
#include <cstdint>

namespace hx {

// The pauses of the exchanges (the viewer measures each block against them), each before the answer
// is read (after the restart frame, before the close), and the deadline of every read.
constexpr uint32_t kProbePauseMs = 100;         // the probe's answer is not there at once
constexpr uint32_t kFirstBlockPauseMs = 2000;   // block 0's answer comes far later than the rest
constexpr uint32_t kBlockPauseMs = 20;          // a later block's answer follows soon
constexpr uint32_t kRestartOpenPauseMs = 500;   // the logger settles after the transfer's close
constexpr uint32_t kRestartClosePauseMs = 100;  // the logger takes the frame before the close
constexpr int32_t kReceiveTimeoutSec = 2;       // room for a late answer, a bound on a silent one

constexpr size_t kFrameSize = 64;   // every command and every answer is one frame of this size
constexpr size_t kBlockSize = 128;  // the image travels in blocks of this size, the last one filled

constexpr uint8_t kCmdProbe = 0x58;
constexpr uint8_t kCmdWriteBlock = 0xD7;
constexpr uint8_t kCmdRestart = 0xC2;

constexpr uint16_t kProbeMngNo = 1;
constexpr uint16_t kRestartMngNo = 2;
constexpr uint16_t kFirstBlockMngNo = 100;  // block i carries 100 + i
constexpr uint16_t kWriteParamA = 2;        // the write-block frame's paramA
constexpr uint16_t kWriteParamB = 180;      // the write-block frame's paramB

constexpr uint8_t kStatusAck = 6;
constexpr uint8_t kStatusRecording = 9;
constexpr uint8_t kStatusNotAccepted = 15;

// The model code: bits 17..23 of the probe answer's resWord.
constexpr int kModelShift = 17;
constexpr uint32_t kModelMask = 0x7F;

// The KP/KN-63 family answers the probe with model code 26 or 27.
constexpr bool IsTargetModel(uint32_t model) {
    return model == 26 || model == 27;
}

// A field of a frame: its first byte, its width in bytes (1, 2 or 4) and its name.
struct FrameField {
    size_t offset;
    size_t width;
    const char* name;
    constexpr size_t End() const { return offset + width; }
};

// The command frame's header, common to the three commands; the answer echoes code and number.
constexpr FrameField kCodeField{0, 1, "code"};
constexpr FrameField kParamAField{4, 2, "paramA"};
constexpr FrameField kMngNoField{6, 2, "dataMngNo"};
constexpr FrameField kParamBField{8, 2, "paramB"};

// The write-block frame's body.
constexpr FrameField kBlockAddressField{12, 4, "blockAddress"};
constexpr FrameField kBlockLengthField{16, 4, "blockLength"};
constexpr FrameField kValEField{20, 4, "valE"};
constexpr FrameField kChecksumField{24, 4, "checksum"};
constexpr FrameField kBoundaryFlagField{28, 1, "boundaryFlag"};
constexpr FrameField kLastFlagField{29, 1, "lastFlag"};
constexpr FrameField kVersionNoField{31, 2, "versionNo"};
constexpr FrameField kValCField{33, 4, "valC"};
constexpr FrameField kValYField{37, 4, "valY"};
constexpr FrameField kImageLengthField{41, 4, "imageLength"};

// The answer's own fields.
constexpr FrameField kStatusField{2, 1, "status"};
constexpr FrameField kResWordField{12, 4, "resWord"};
constexpr FrameField kErrorCodeField{12, 2, "errorCode"};  // the low half of resWord

// The unsigned little-endian value of width bytes (1..4) at p.
constexpr uint32_t LoadLe(const uint8_t* p, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Stores value little-endian in width bytes (1..4) at p, modulo their range.
constexpr void StoreLe(uint8_t* p, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t FieldValue(const uint8_t* frame, FrameField field) {
    return LoadLe(frame + field.offset, field.width);
}

constexpr void SetField(uint8_t* frame, FrameField field, uint32_t value) {
    StoreLe(frame + field.offset, value, field.width);
}

// The number of blocks an image of length bytes travels in.
constexpr uint64_t BlockCount(uint64_t length) {
    return (length + kBlockSize - 1) / kBlockSize;
}

// The write-block frame's checksum: the sum of the block's 128 bytes, accumulated in 32 bits.
constexpr uint32_t BlockChecksum(const uint8_t* block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlockSize; ++i) sum += block[i];
    return sum;
}

// The probe answer's model code.
constexpr uint32_t ModelCode(const uint8_t* answer) {
    return (FieldValue(answer, kResWordField) >> kModelShift) & kModelMask;
}

// The resWord of a probe answer that gives model.
constexpr uint32_t ModelWord(uint32_t model) {
    return (model & kModelMask) << kModelShift;
}

// Every field of a command frame (the body's fields mean something in write-block frames only).
struct CommandFields {
    uint8_t code = 0;
    uint16_t paramA = 0;
    uint16_t dataMngNo = 0;
    uint16_t paramB = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t valE = 0;
    uint32_t checksum = 0;  // as carried in the frame
    uint8_t boundaryFlag = 0;
    uint8_t lastFlag = 0;
    uint16_t versionNo = 0;
    uint32_t valC = 0;
    uint32_t valY = 0;
    uint32_t imageLength = 0;
};

constexpr CommandFields DecodeCommand(const uint8_t* frame) {
    CommandFields c;
    c.code = static_cast<uint8_t>(FieldValue(frame, kCodeField));
    c.paramA = static_cast<uint16_t>(FieldValue(frame, kParamAField));
    c.dataMngNo = static_cast<uint16_t>(FieldValue(frame, kMngNoField));
    c.paramB = static_cast<uint16_t>(FieldValue(frame, kParamBField));
    c.address = FieldValue(frame, kBlockAddressField);
    c.length = FieldValue(frame, kBlockLengthField);
    c.valE = FieldValue(frame, kValEField);
    c.checksum = FieldValue(frame, kChecksumField);
    c.boundaryFlag = static_cast<uint8_t>(FieldValue(frame, kBoundaryFlagField));
    c.lastFlag = static_cast<uint8_t>(FieldValue(frame, kLastFlagField));
    c.versionNo = static_cast<uint16_t>(FieldValue(frame, kVersionNoField));
    c.valC = FieldValue(frame, kValCField);
    c.valY = FieldValue(frame, kValYField);
    c.imageLength = FieldValue(frame, kImageLengthField);
    return c;
}

// Every field of an answer.
struct ResponseFields {
    uint8_t code = 0;
    uint8_t status = 0;
    uint16_t dataMngNo = 0;
    uint32_t resWord = 0;
    uint16_t errorCode = 0;  // a write-block answer's
    uint32_t modelCode = 0;  // a probe answer's
};

constexpr ResponseFields DecodeResponse(const uint8_t* frame) {
    ResponseFields r;
    r.code = static_cast<uint8_t>(FieldValue(frame, kCodeField));
    r.status = static_cast<uint8_t>(FieldValue(frame, kStatusField));
    r.dataMngNo = static_cast<uint16_t>(FieldValue(frame, kMngNoField));
    r.resWord = FieldValue(frame, kResWordField);
    r.errorCode = static_cast<uint16_t>(FieldValue(frame, kErrorCodeField));
    r.modelCode = ModelCode(frame);
    return r;
}

}  // namespace hx
