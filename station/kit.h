// The update kit, checked once at start: the control file complete, the image readable and not
// empty, and the image's hash when the control file names one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/update.h"

namespace station {

struct Kit {
    hx::UpdateParams params;
    std::vector<uint8_t> image;
    std::string sha256;   // of the image, lower-case hex
    std::string version;  // the control file's version text, UTF-8
};

// Reads the kit in dir. false with the string-table id of what is wrong in *textId.
bool LoadKit(const std::string& dir, Kit* kit, int* textId);

}  // namespace station
