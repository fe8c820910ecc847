// DriverMode: undecided until the first count or open finds a logger, then the flavour that
// serves the loggers for the rest of the process.
#pragma once

#include <cstdint>

#include "link/common/interface_classes.h"

namespace hxlink {

enum class DriverMode : int32_t {
    Undecided = 0,
    Primary = static_cast<int32_t>(Flavour::Primary),
    Alternate = static_cast<int32_t>(Flavour::Alternate),
};

}  // namespace hxlink
