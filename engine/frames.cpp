/*
 * Builds the 64-byte command frames and judges the answers to them. Each builder passes through
 * BuildHeader, which clears the whole frame, so it must run before any other field is set.
 * CheckResponse decodes the command that was sent beside its answer and compares the echoed
 * fields.
 */
#include "engine/frames.h"

#include <cstring>

namespace hx {
namespace {

void BuildHeader(unsigned char* frame, uint8_t code, uint16_t paramA, uint32_t mngNo,
                 uint16_t paramB) {
    std::memset(frame, 0, kFrameSize);
    SetField(frame, kCodeField, code);
    SetField(frame, kParamAField, paramA);
    SetField(frame, kMngNoField, mngNo);
    SetField(frame, kParamBField, paramB);
}

}  // namespace

void BuildProbeCmd(unsigned char* frame) {
    BuildHeader(frame, kCmdProbe, 0, kProbeMngNo, 0);
}

void BuildRestartCmd(unsigned char* frame) {
    BuildHeader(frame, kCmdRestart, 0, kRestartMngNo, 0);
}

void BuildWriteCmdFrom(unsigned char* frame, int32_t i, const unsigned char* block,
                       const WriteCmdParams& params) {
    const auto index = static_cast<uint32_t>(i);
    const bool first = i == 0;
    // With totalBlocks 1, block 0 is both first and last, so one frame carries valE and the
    // closing fields.
    const bool last = i == params.totalBlocks - 1;
    BuildHeader(frame, kCmdWriteBlock, kWriteParamA, index + kFirstBlockMngNo, kWriteParamB);
    // Unsigned arithmetic keeps the bit pattern of a negative valX: -2147483648 puts block 0 at
    // 0x80000000.
    SetField(frame, kBlockAddressField,
             index * static_cast<uint32_t>(kBlockSize) + static_cast<uint32_t>(params.valX));
    SetField(frame, kBlockLengthField, static_cast<uint32_t>(kBlockSize));
    SetField(frame, kValEField, first ? static_cast<uint32_t>(params.valE) : 0u);
    // Only the checksum of the block goes into the frame. No length is passed, so block must be a
    // full block, its tail already filled.
    SetField(frame, kChecksumField, BlockChecksum(block));
    SetField(frame, kBoundaryFlagField, (first || last) ? 1 : 0);
    SetField(frame, kLastFlagField, last ? 1 : 0);
    if (last) {
        SetField(frame, kVersionNoField, params.versionNo);
        SetField(frame, kValCField, static_cast<uint32_t>(params.valC));
        SetField(frame, kValYField, static_cast<uint32_t>(params.valY));
        SetField(frame, kImageLengthField, static_cast<uint32_t>(params.imageLength));
    }
}

RspCheck CheckResponse(const unsigned char* cmd, const unsigned char* rsp, uint32_t bytesRead) {
    // Decoding comes before the look at bytesRead, so rsp must be readable even after a short
    // read.
    const ResponseFields r = DecodeResponse(rsp);
    const CommandFields c = DecodeCommand(cmd);
    if (r.dataMngNo != c.dataMngNo) return RspCheck::NumberMismatch;
    if (bytesRead != kFrameSize) return RspCheck::SizeError;
    if (r.code != c.code) return RspCheck::CommandTypeError;
    if (r.status != kStatusAck) return RspCheck::StatusError;
    if (c.code == kCmdWriteBlock && r.errorCode != 0) return RspCheck::ErrorCode;
    return RspCheck::Ok;
}

}  // namespace hx
