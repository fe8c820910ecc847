#include "kit.h"

#include <cstdint>

#include "files.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "results.h"
#include "system.h"

namespace station {

bool LoadKit(const std::string& dir, Kit* kit, int* textId) {
    if (hx::ReadUpdateParams(EngineFilePath(dir, u"UpDateMng.txt"), kit->params) !=
        hx::control_file::kRead) {
        *textId = IDS_BAD_CONTROL_FILE;
        return false;
    }
    // An image larger than a signed 32-bit length cannot be described to a logger.
    if (hx::System().ReadFileWhole(EngineFilePath(dir, u"GM-3hx_Firm.bin"), INT32_MAX,
                                   kit->image) != 0 ||
        kit->image.empty()) {
        *textId = IDS_FIRMWARE_UNREADABLE;
        return false;
    }
    kit->version = hx::Utf16ToUtf8(kit->params.versionText);
    return true;
}

}  // namespace station
