/*
 * Turns raw command and response frames into single lines of text, "-> " for what was sent and "<-
 * " for the answer. The frame layout code does the decoding; the code here decides which fields to
 * mention, so usual values mostly stay out and unusual ones stand out. A response is explained
 * against the command it answers, which is why both frames are passed in. Nothing is kept between
 * calls.
 */
#include "tracescope/frames.h"

#include <cstdio>

#include "formats/frame_layout.h"

namespace tracescope {
namespace {

// digits is a minimum width filled with zeros: 0x1F with 4 digits gives "0x001f". A wider value is
// not cut, and the longest, "0x" with 8 digits, fits the buffer.
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*x", digits, static_cast<unsigned>(v));
    return buf;
}

}  // namespace

std::string CommandName(uint8_t code) {
    switch (code) {
        case hx::kCmdProbe:
            return "probe";
        case hx::kCmdWriteBlock:
            return "write-block";
        case hx::kCmdRestart:
            return "restart";
        default:
            return "command " + Hex(code, 2);
    }
}

std::string StatusMeaning(uint8_t status) {
    switch (status) {
        case hx::kStatusAck:
            return "acknowledged";
        case hx::kStatusRecording:
            return "recording";
        case hx::kStatusNotAccepted:
            return "not accepted";
        default:
            return "not recognised";
    }
}

std::string DescribeCommand(const uint8_t* frame, const uint8_t* block, long blockIndex) {
    const hx::CommandFields c = hx::DecodeCommand(frame);
    std::string line = "-> " + CommandName(c.code);
    if (c.code == hx::kCmdWriteBlock && blockIndex >= 0)
        line += " block " + std::to_string(blockIndex);
    line += " no=" + std::to_string(c.dataMngNo);
    // Commands other than write-block end here; their parameters appear only when one is not zero.
    if (c.code != hx::kCmdWriteBlock) {
        if (c.paramA != 0 || c.paramB != 0) {
            line += " paramA=" + std::to_string(c.paramA) + " paramB=" + std::to_string(c.paramB);
        }
        return line;
    }
    // A write-block normally carries two fixed parameters, so they are shown only when either
    // differs.
    if (c.paramA != hx::kWriteParamA || c.paramB != hx::kWriteParamB) {
        line += " paramA=" + std::to_string(c.paramA) + " paramB=" + std::to_string(c.paramB);
    }
    line += " address=" + Hex(c.address, 8) + " length=" + std::to_string(c.length);
    if (c.valE != 0) line += " E=" + Hex(c.valE, 8);
    line += " checksum=" + Hex(c.checksum, 4);
    if (block == nullptr) {
        line += " (no block sent)";
    } else {
        // The sum is worked out afresh from the block, so the line tells whether the checksum in
        // the frame belongs to the data sent with it.
        const uint32_t sum = hx::BlockChecksum(block);
        line +=
            sum == c.checksum ? " (matches the block)" : " (the block sums to " + Hex(sum, 4) + ")";
    }
    std::string flags;
    if (c.boundaryFlag != 0) flags = "boundary";
    if (c.lastFlag != 0) flags += flags.empty() ? "last" : "+last";
    // Flags above 1 are also given as numbers: boundary 0 and last 2 read "last(0,2)", while 1 and
    // 1 read just "boundary+last".
    if (c.boundaryFlag > 1 || c.lastFlag > 1) {
        flags += "(" + std::to_string(c.boundaryFlag) + "," + std::to_string(c.lastFlag) + ")";
    }
    line += " flags=" + (flags.empty() ? std::string("-") : flags);
    // The version is in hundredths: 205 gives 2 and 5, and the added zero makes it "2.05" instead
    // of "2.5". C is shown as a signed number, so 0xFFFFFFFF reads -1.
    if (c.lastFlag != 0 || c.versionNo != 0 || c.imageLength != 0) {
        line += " version=" + std::to_string(c.versionNo / 100) + "." +
                (c.versionNo % 100 < 10 ? "0" : "") + std::to_string(c.versionNo % 100) +
                " C=" + std::to_string(static_cast<int32_t>(c.valC)) + " Y=" + Hex(c.valY, 8) +
                " image=" + std::to_string(c.imageLength) + " bytes";
    }
    return line;
}

std::string DescribeResponse(const uint8_t* response, const uint8_t* command) {
    const hx::ResponseFields r = hx::DecodeResponse(response);
    const hx::CommandFields c = hx::DecodeCommand(command);
    std::string line = "<- " + CommandName(r.code);
    line += " no=" + std::to_string(r.dataMngNo);
    // The sent number and command are repeated only when the answer carries different ones.
    if (r.dataMngNo != c.dataMngNo) line += " (sent " + std::to_string(c.dataMngNo) + ")";
    if (r.code != c.code) line += " (sent " + CommandName(c.code) + ")";
    line += " status=" + std::to_string(r.status) + " (" + StatusMeaning(r.status) + ")";
    // The command's code decides, not the answer's, so an answer with a wrong code is still read
    // as a reply to what was sent.
    if (c.code == hx::kCmdProbe) {
        line += " model=" + std::to_string(r.modelCode) +
                (hx::IsTargetModel(r.modelCode) ? " (KP/KN-63)" : " (not KP/KN-63)");
    } else {
        line += " error=" + std::to_string(r.errorCode);
    }
    return line;
}

}  // namespace tracescope
