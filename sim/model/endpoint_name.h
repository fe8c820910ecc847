// The name of a logger's endpoint in the simulators' log lines.
#pragma once

#include "sim/device/sim_device.h"

namespace hxsim {

// "device", "write pipe" or "read pipe".
const char* EndpointName(hxlink::sim::Endpoint ep);

}  // namespace hxsim
