#include "station/kit.h"

#include <cstdint>

#include "engine/image_hash.h"
#include "engine/results.h"
#include "engine/system.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "station/files.h"

namespace station {

bool LoadKit(const std::string& dir, Kit* kit, int* textId) {
    // Under a built-in key, only a kit its maker signed.
    const int read = hx::ReadUpdateParams(EngineFilePath(dir, u"UpDateMng.txt"), kit->params);
    if (read != hx::control_file::kRead) {
        *textId = read == hx::control_file::kNotSigned ? IDS_KIT_NOT_SIGNED : IDS_BAD_CONTROL_FILE;
        return false;
    }
    // An image larger than a signed 32-bit length cannot be described to a logger.
    if (hx::System().ReadFileWhole(EngineFilePath(dir, u"GM-3hx_Firm.bin"), INT32_MAX,
                                   kit->image) != 0 ||
        kit->image.empty()) {
        *textId = IDS_FIRMWARE_UNREADABLE;
        return false;
    }
    // A damaged copy is refused before any logger is asked; every record names the image's hash.
    const hx::ImageHashResult hash = hx::CheckImageHash(kit->params.imageHash, kit->image);
    if (hash.check == hx::ImageHashCheck::Mismatch) {
        *textId = IDS_IMAGE_DAMAGED;
        return false;
    }
    if (hash.check == hx::ImageHashCheck::NotComputed) {
        *textId = IDS_FIRMWARE_UNREADABLE;
        return false;
    }
    kit->sha256 = hash.actual.empty() ? hx::Sha256Hex(kit->image) : hash.actual;
    kit->version = hx::Utf16ToUtf8(kit->params.versionText);
    return true;
}

}  // namespace station
