// The logger's command protocol: 64-byte command frames, 128-byte data blocks, 64-byte responses.
// Little-endian fields at fixed offsets, several of them unaligned; frames are built byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hx {

constexpr size_t kFrameSize = 64;
constexpr size_t kBlockSize = 128;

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
    StatusError,       // status is not 6 (see rsp[2])
    ErrorCode,         // write-block answers: u16 at offset 12 is not 0
};

// The response tests in their fixed order; the first failing one decides.
RspCheck CheckResponse(const unsigned char* cmd, const unsigned char* rsp, uint32_t bytesRead);

// Bits 17..23 of the probe answer's resWord.
uint32_t ModelCode(const unsigned char* rsp);

}  // namespace hx
