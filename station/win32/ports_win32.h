/*
 * Declares the Windows port list, built anew on every call.
 */
#pragma once

#include "station/seams.h"

namespace station {

class Win32Ports final : public Ports {
  public:
    std::vector<std::string> List(int flavour) override;
};

}  // namespace station
