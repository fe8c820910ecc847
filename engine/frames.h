// The logger's command protocol as the updater drives it: the frames it builds (their layout is
// formats/frame_layout.h), the tests of an answer, and the pauses between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/frame_layout.h"

namespace hx {

// The pauses and the read deadline are the protocol's (formats/frame_layout.h).
constexpr int32_t kReceiveAcceptEmpty = 0;  // 64 zero bytes count as no answer yet

// Where the status byte of an answer is, for the callers that report it.
constexpr size_t kStatusOffset = kStatusField.offset;

// Fill value of the bytes past the image's end in its last block (erased flash).
constexpr uint8_t kBlockFill = 0xFF;

// Probe and restart frames: zeroed, code and dataMngNo set.
void BuildProbeCmd(unsigned char* frame);
void BuildRestartCmd(unsigned char* frame);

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
    StatusError,       // status is not kStatusAck
    ErrorCode,         // write-block answers: the error code is not 0
};

// The response tests in their fixed order; the first failing one decides.
RspCheck CheckResponse(const unsigned char* cmd, const unsigned char* rsp, uint32_t bytesRead);

}  // namespace hx
