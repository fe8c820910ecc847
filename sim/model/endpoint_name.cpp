#include "sim/model/endpoint_name.h"

namespace hxsim {

const char* EndpointName(hxlink::sim::Endpoint ep) {
    using hxlink::sim::Endpoint;
    switch (ep) {
        case Endpoint::Device:
            return "device";
        case Endpoint::WritePipe:
            return "write pipe";
        case Endpoint::ReadPipe:
            return "read pipe";
    }
    return "?";
}

}  // namespace hxsim
