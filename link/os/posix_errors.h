// errno to Windows error codes, translated once where a POSIX call fails.
#pragma once

#include <cstdint>

namespace hxlink::posix {

// Windows codes the stand-in gives beyond those the core names.
constexpr uint32_t kErrorTooManyOpenFiles = 4;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorIoIncomplete = 996;
constexpr uint32_t kErrorInvalidUserBuffer = 1784;

uint32_t WinErrorFromErrno(int err);

}  // namespace hxlink::posix
