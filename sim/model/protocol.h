// The logger's command protocol as the simulated logger reads it: command codes, sizes, status
// bytes and little-endian fields. Written apart from the engine's frame code on purpose: the
// simulator judges the frames the engine builds.
#pragma once

#include <cstdint>

namespace hxsim {

constexpr uint8_t kProbe = 0x58;
constexpr uint8_t kWriteBlock = 0xD7;
constexpr uint8_t kRestart = 0xC2;
constexpr uint32_t kFrame = 64;   // a command frame and its response
constexpr uint32_t kBlock = 128;  // a data block
constexpr uint8_t kStatusOk = 6;
constexpr uint8_t kStatusNotAccepted = 15;

// The unsigned little-endian field of width bytes (1..4) at p.
inline uint32_t GetLe(const uint8_t* p, uint32_t width) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
inline uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(GetLe(p, 2));
}
inline uint32_t Get32(const uint8_t* p) {
    return GetLe(p, 4);
}

// Stores v little-endian in width bytes (1..4) at p.
inline void PutLe(uint8_t* p, uint32_t v, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(uint8_t* p, uint32_t v) {
    PutLe(p, v, 2);
}
inline void Put32(uint8_t* p, uint32_t v) {
    PutLe(p, v, 4);
}

}  // namespace hxsim
