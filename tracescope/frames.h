// The logger's frames as the viewer explains them (their layout is formats/frame_layout.h), and
// what a status means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tracescope {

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
