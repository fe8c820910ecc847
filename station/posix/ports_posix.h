/*
 * Offers the loggers' socket files as the station's list of ports.
 */
#pragma once

#include "station/seams.h"

namespace station {

class PosixPorts final : public Ports {
  public:
    std::vector<std::string> List(int flavour) override;
};

}  // namespace station
