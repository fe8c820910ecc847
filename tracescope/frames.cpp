#include "tracescope/frames.h"

#include <cstdio>

namespace tracescope {
namespace {

uint32_t Le(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*x", digits, static_cast<unsigned>(v));
    return buf;
}

}  // namespace

CommandFields DecodeCommand(const uint8_t* f) {
    CommandFields c;
    c.code = f[0];
    c.paramA = static_cast<uint16_t>(Le(f + 4, 2));
    c.dataMngNo = static_cast<uint16_t>(Le(f + 6, 2));
    c.paramB = static_cast<uint16_t>(Le(f + 8, 2));
    c.address = Le(f + 12, 4);
    c.length = Le(f + 16, 4);
    c.valE = Le(f + 20, 4);
    c.checksum = Le(f + 24, 4);
    c.boundaryFlag = f[28];
    c.lastFlag = f[29];
    c.versionNo = static_cast<uint16_t>(Le(f + 31, 2));
    c.valC = Le(f + 33, 4);
    c.valY = Le(f + 37, 4);
    c.imageLength = Le(f + 41, 4);
    return c;
}

ResponseFields DecodeResponse(const uint8_t* f) {
    ResponseFields r;
    r.code = f[0];
    r.status = f[2];
    r.dataMngNo = static_cast<uint16_t>(Le(f + 6, 2));
    r.resWord = Le(f + 12, 4);
    r.errorCode = static_cast<uint16_t>(r.resWord & 0xFFFF);
    r.modelCode = static_cast<int>((r.resWord >> 17) & 0x7F);
    return r;
}

uint32_t SumOfBlock(const uint8_t* block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlockBytes; ++i) sum += block[i];
    return sum;
}

std::string CommandName(uint8_t code) {
    switch (code) {
        case kProbeCode:
            return "probe";
        case kWriteBlockCode:
            return "write-block";
        case kRestartCode:
            return "restart";
        default:
            return "command " + Hex(code, 2);
    }
}

std::string StatusMeaning(uint8_t status) {
    switch (status) {
        case 6:
            return "acknowledged";
        case 9:
            return "recording";
        case 15:
            return "not accepted";
        default:
            return "not recognised";
    }
}

std::string DescribeCommand(const uint8_t* frame, const uint8_t* block, long blockIndex) {
    const CommandFields c = DecodeCommand(frame);
    std::string line = "-> " + CommandName(c.code);
    if (c.code == kWriteBlockCode && blockIndex >= 0)
        line += " block " + std::to_string(blockIndex);
    line += " no=" + std::to_string(c.dataMngNo);
    if (c.code != kWriteBlockCode) {
        if (c.paramA != 0 || c.paramB != 0) {
            line += " paramA=" + std::to_string(c.paramA) + " paramB=" + std::to_string(c.paramB);
        }
        return line;
    }
    if (c.paramA != 2 || c.paramB != 180) {
        line += " paramA=" + std::to_string(c.paramA) + " paramB=" + std::to_string(c.paramB);
    }
    line += " address=" + Hex(c.address, 8) + " length=" + std::to_string(c.length);
    if (c.valE != 0) line += " E=" + Hex(c.valE, 8);
    line += " checksum=" + Hex(c.checksum, 4);
    if (block == nullptr) {
        line += " (no block sent)";
    } else {
        const uint32_t sum = SumOfBlock(block);
        line +=
            sum == c.checksum ? " (matches the block)" : " (the block sums to " + Hex(sum, 4) + ")";
    }
    std::string flags;
    if (c.boundaryFlag != 0) flags = "boundary";
    if (c.lastFlag != 0) flags += flags.empty() ? "last" : "+last";
    if (c.boundaryFlag > 1 || c.lastFlag > 1) {
        flags += "(" + std::to_string(c.boundaryFlag) + "," + std::to_string(c.lastFlag) + ")";
    }
    line += " flags=" + (flags.empty() ? std::string("-") : flags);
    if (c.lastFlag != 0 || c.versionNo != 0 || c.imageLength != 0) {
        line += " version=" + std::to_string(c.versionNo / 100) + "." +
                (c.versionNo % 100 < 10 ? "0" : "") + std::to_string(c.versionNo % 100) +
                " C=" + std::to_string(static_cast<int32_t>(c.valC)) + " Y=" + Hex(c.valY, 8) +
                " image=" + std::to_string(c.imageLength) + " bytes";
    }
    return line;
}

std::string DescribeResponse(const uint8_t* response, const uint8_t* command) {
    const ResponseFields r = DecodeResponse(response);
    const CommandFields c = DecodeCommand(command);
    std::string line = "<- " + CommandName(r.code);
    line += " no=" + std::to_string(r.dataMngNo);
    if (r.dataMngNo != c.dataMngNo) line += " (sent " + std::to_string(c.dataMngNo) + ")";
    if (r.code != c.code) line += " (sent " + CommandName(c.code) + ")";
    line += " status=" + std::to_string(r.status) + " (" + StatusMeaning(r.status) + ")";
    if (c.code == kProbeCode) {
        line += " model=" + std::to_string(r.modelCode) +
                (r.modelCode == 26 || r.modelCode == 27 ? " (KP/KN-63)" : " (not KP/KN-63)");
    } else {
        line += " error=" + std::to_string(r.errorCode);
    }
    return line;
}

}  // namespace tracescope
