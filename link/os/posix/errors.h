// errno to Windows error codes, translated once where a POSIX call fails.
#pragma once

#include <cstdint>

#include "link/common/win_errors.h"

namespace hxlink::posix {

uint32_t WinErrorFromErrno(int err);

}  // namespace hxlink::posix
