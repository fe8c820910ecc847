#include "engine/frames.h"

#include <cstring>

namespace hx {

void PutU16(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value & 0xFFu);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xFFu);
}

void PutU32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFFu);
}

uint16_t GetU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

namespace {

void BuildHeader(unsigned char* frame, uint8_t code, uint16_t paramA, uint32_t mngNo,
                 uint16_t paramB) {
    std::memset(frame, 0, kFrameSize);
    frame[kCodeOffset] = code;
    PutU16(frame + kParamAOffset, paramA);
    PutU16(frame + kMngNoOffset, mngNo);
    PutU16(frame + kParamBOffset, paramB);
}

}  // namespace

void BuildProbeCmd(unsigned char* frame) {
    BuildHeader(frame, kCmdProbe, 0, kProbeMngNo, 0);
}

void BuildRestartCmd(unsigned char* frame) {
    BuildHeader(frame, kCmdRestart, 0, kRestartMngNo, 0);
}

uint32_t BlockChecksum(const unsigned char* block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlockSize; ++i) sum += block[i];
    return sum;
}

void BuildWriteCmdFrom(unsigned char* frame, int32_t i, const unsigned char* block,
                       const WriteCmdParams& params) {
    const auto index = static_cast<uint32_t>(i);
    const bool first = i == 0;
    const bool last = i == params.totalBlocks - 1;
    BuildHeader(frame, kCmdWriteBlock, kWriteParamA, index + kFirstBlockMngNo, kWriteParamB);
    PutU32(frame + kBlockAddressOffset,
           index * static_cast<uint32_t>(kBlockSize) + static_cast<uint32_t>(params.valX));
    PutU32(frame + kBlockLengthOffset, static_cast<uint32_t>(kBlockSize));
    PutU32(frame + kValEOffset, first ? static_cast<uint32_t>(params.valE) : 0u);
    PutU32(frame + kChecksumOffset, BlockChecksum(block));
    frame[kBoundaryFlagOffset] = (first || last) ? 1 : 0;
    frame[kLastFlagOffset] = last ? 1 : 0;
    if (last) {
        PutU16(frame + kVersionNoOffset, params.versionNo);
        PutU32(frame + kValCOffset, static_cast<uint32_t>(params.valC));
        PutU32(frame + kValYOffset, static_cast<uint32_t>(params.valY));
        PutU32(frame + kImageLengthOffset, static_cast<uint32_t>(params.imageLength));
    }
}

RspCheck CheckResponse(const unsigned char* cmd, const unsigned char* rsp, uint32_t bytesRead) {
    if (GetU16(rsp + kMngNoOffset) != GetU16(cmd + kMngNoOffset)) return RspCheck::NumberMismatch;
    if (bytesRead != kFrameSize) return RspCheck::SizeError;
    if (rsp[kCodeOffset] != cmd[kCodeOffset]) return RspCheck::CommandTypeError;
    if (rsp[kStatusOffset] != kStatusAck) return RspCheck::StatusError;
    if (cmd[kCodeOffset] == kCmdWriteBlock && GetU16(rsp + kResWordOffset) != 0)
        return RspCheck::ErrorCode;
    return RspCheck::Ok;
}

uint32_t ModelCode(const unsigned char* rsp) {
    return (GetU32(rsp + kResWordOffset) >> kModelShift) & kModelMask;
}

}  // namespace hx
