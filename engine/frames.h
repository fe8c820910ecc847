// The logger's command protocol: 64-byte command frames, 128-byte data blocks, 64-byte responses,
// and the pauses between them. Little-endian fields at fixed offsets, several of them unaligned;
// frames are built byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hx {

constexpr size_t kFrameSize = 64;   // every command and every answer is one frame of this size
constexpr size_t kBlockSize = 128;  // the image travels in blocks of this size, the last one filled

// The pauses of the exchanges, each before the answer is read (after the restart frame, before
// the close), and the deadline of every read.
constexpr uint32_t kProbePauseMs = 100;         // the probe's answer is not there at once
constexpr uint32_t kFirstBlockPauseMs = 2000;   // block 0's answer comes far later than the rest
constexpr uint32_t kBlockPauseMs = 20;          // a later block's answer follows soon
constexpr uint32_t kRestartOpenPauseMs = 500;   // the logger settles after the transfer's close
constexpr uint32_t kRestartClosePauseMs = 100;  // the logger takes the frame before the close
constexpr int32_t kReceiveTimeoutSec = 2;       // room for a late answer, a bound on a silent one
constexpr int32_t kReceiveAcceptEmpty = 0;      // 64 zero bytes count as no answer yet

// Offsets of the command frame's header, common to the three commands.
constexpr size_t kCodeOffset = 0;       // u8 command code; the answer echoes it
constexpr size_t kParamAOffset = 4;     // u16: 2 in write-block frames, else 0
constexpr size_t kMngNoOffset = 6;      // u16 data management number; the answer echoes it
constexpr size_t kParamBOffset = 8;     // u16: 180 in write-block frames, else 0
constexpr uint16_t kWriteParamA = 2;    // the write-block frame's paramA
constexpr uint16_t kWriteParamB = 180;  // the write-block frame's paramB

// Offsets of the write-block frame's body; the last block's four fields are unaligned.
constexpr size_t kBlockAddressOffset = 12;  // u32 i * 128 + valX
constexpr size_t kBlockLengthOffset = 16;   // u32 always 128
constexpr size_t kValEOffset = 20;          // u32 valE in block 0, else 0
constexpr size_t kChecksumOffset = 24;      // u32 BlockChecksum of the block sent
constexpr size_t kBoundaryFlagOffset = 28;  // u8 1 on the first and the last block
constexpr size_t kLastFlagOffset = 29;      // u8 1 on the last block
constexpr size_t kVersionNoOffset = 31;     // u16, last block only
constexpr size_t kValCOffset = 33;          // u32, last block only
constexpr size_t kValYOffset = 37;          // u32, last block only
constexpr size_t kImageLengthOffset = 41;   // u32, last block only: the length not rounded up

// Offsets of the answer's fields; no other byte of an answer is read.
constexpr size_t kStatusOffset = 2;    // u8, a kStatus value
constexpr size_t kResWordOffset = 12;  // u32: low half the write-block's error code, or the model

// The model code: bits 17..23 of the probe answer's resWord.
constexpr int kModelShift = 17;
constexpr uint32_t kModelMask = 0x7F;

// The KP/KN-63 family answers the probe with model code 26 or 27.
constexpr bool IsTargetModel(uint32_t model) {
    return model == 26 || model == 27;
}

constexpr uint8_t kCmdProbe = 0x58;
constexpr uint8_t kCmdWriteBlock = 0xD7;
constexpr uint8_t kCmdRestart = 0xC2;

constexpr uint16_t kProbeMngNo = 1;
constexpr uint16_t kRestartMngNo = 2;
constexpr uint16_t kFirstBlockMngNo = 100;

constexpr uint8_t kStatusAck = 6;
constexpr uint8_t kStatusRecording = 9;
constexpr uint8_t kStatusNotAccepted = 15;

// Fill value of the bytes past the image's end in its last block (erased flash).
constexpr uint8_t kBlockFill = 0xFF;

void PutU16(unsigned char* p, uint32_t value);
void PutU32(unsigned char* p, uint32_t value);
uint16_t GetU16(const unsigned char* p);
uint32_t GetU32(const unsigned char* p);

// Probe and restart frames: zeroed, code and dataMngNo set.
void BuildProbeCmd(unsigned char* frame);
void BuildRestartCmd(unsigned char* frame);

// Sum of the block's bytes, accumulated in 32 bits.
uint32_t BlockChecksum(const unsigned char* block);

// Everything a write-block frame carries besides the block itself.
struct WriteCmdParams {
    int32_t valX = 0;
    int32_t valY = 0;
    int32_t valE = 0;
    int32_t valC = 0;
    uint16_t versionNo = 0;
    int32_t imageLength = 0;
    int32_t totalBlocks = 0;
};
void BuildWriteCmdFrom(unsigned char* frame, int32_t i, const unsigned char* block,
                       const WriteCmdParams& params);

enum class RspCheck {
    Ok,
    NumberMismatch,    // dataMngNo echo differs: the caller sends vendor request 0
    SizeError,         // bytesRead is not 64
    CommandTypeError,  // code echo differs
    StatusError,       // status is not 6 (see kStatusOffset)
    ErrorCode,         // write-block answers: u16 at offset 12 is not 0
};

// The response tests in their fixed order; the first failing one decides.
RspCheck CheckResponse(const unsigned char* cmd, const unsigned char* rsp, uint32_t bytesRead);

// Bits 17..23 of the probe answer's resWord.
uint32_t ModelCode(const unsigned char* rsp);

}  // namespace hx
