// The logger's frames as the viewer explains them: every field of a command frame and of a
// response, by its offset in the frame, and what a status means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tracescope {

constexpr size_t kFrameBytes = 64;
constexpr size_t kBlockBytes = 128;
constexpr uint8_t kProbeCode = 0x58;
constexpr uint8_t kWriteBlockCode = 0xD7;
constexpr uint8_t kRestartCode = 0xC2;

struct CommandFields {
    uint8_t code = 0;
    uint16_t paramA = 0;
    uint16_t dataMngNo = 0;
    uint16_t paramB = 0;
    // write-block frames
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t valE = 0;
    uint32_t checksum = 0;
    uint8_t boundaryFlag = 0;
    uint8_t lastFlag = 0;
    uint16_t versionNo = 0;
    uint32_t valC = 0;
    uint32_t valY = 0;
    uint32_t imageLength = 0;
};

struct ResponseFields {
    uint8_t code = 0;
    uint8_t status = 0;
    uint16_t dataMngNo = 0;
    uint32_t resWord = 0;
    uint16_t errorCode = 0;  // low half of resWord: a write-block answer's error code
    int modelCode = 0;       // bits 17..23 of resWord: a probe answer's model
};

CommandFields DecodeCommand(const uint8_t* frame);
ResponseFields DecodeResponse(const uint8_t* frame);
// The sum of a block's 128 bytes, as the write-block frame carries it.
uint32_t SumOfBlock(const uint8_t* block);

// "probe", "write-block", "restart", or "command 0xNN".
std::string CommandName(uint8_t code);
// What a response status says: "acknowledged", "recording", "not accepted", "not recognised".
std::string StatusMeaning(uint8_t status);

// One line for a command frame (block: its data block, or nullptr when none was sent); blockIndex
// is the block's place in the transfer (-1 when not a write-block frame).
std::string DescribeCommand(const uint8_t* frame, const uint8_t* block, long blockIndex);
// One line for the response to the command frame command.
std::string DescribeResponse(const uint8_t* response, const uint8_t* command);

}  // namespace tracescope
