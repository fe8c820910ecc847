#include "station/kit.h"

#include <cstdint>

#include "engine/image_hash.h"
#include "engine/results.h"
#include "engine/system.h"
#include "formats/update_kit.h"
#include "link/HxLinkKit.h"
#include "link/connection.h"
#include "res/resource.h"
#include "res/string_table.h"
#include "station/files.h"

namespace station {
namespace {

hx::OpenLogger AtPort(const std::string& port) {
    return [port](int32_t slot) { return hxlink::OpenDeviceAtPath(slot, port.c_str()); };
}

}  // namespace

bool LoadKit(const std::string& dir, Kit* kit, int* textId) {
    // Under a built-in key, only a kit its maker signed.
    const int read = hx::ReadUpdateParams(EngineFilePath(dir, hx::kKitControlFile16), kit->params);
    if (read != hx::control_file::kRead) {
        *textId = read == hx::control_file::kNotSigned ? IDS_KIT_NOT_SIGNED : IDS_BAD_CONTROL_FILE;
        return false;
    }
    // An image larger than a signed 32-bit length cannot be described to a logger.
    if (hx::System().ReadFileWhole(EngineFilePath(dir, hx::kKitImageFile16), INT32_MAX,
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

int EngineAdapter::ServedFlavour() {
    if (const int decided = hxlink::ServedFlavour(); decided != 0) return decided;
    HxLinkKit_GetConnectNum();
    return hxlink::ServedFlavour();
}

Probed EngineAdapter::Probe(int32_t slot, const std::string& port, hx::TraceSink& trace,
                            std::atomic<int32_t>& count) {
    int32_t opened = 0;
    const hx::OpenLogger open = [&port, &opened](int32_t s) {
        opened = hxlink::OpenDeviceAtPath(s, port.c_str());
        return opened;
    };
    const hx::ProbedLogger p = hx::ProbeLogger(slot, trace, open, count);
    Probed q;
    q.index = p.index;
    q.reach = p.reach;
    q.openResult = p.reach == hx::ProbeReach::NotOpened ? opened : 0;
    q.answered = p.reach == hx::ProbeReach::Answered && p.check == hx::RspCheck::Ok;
    q.target = p.target;
    q.model = p.model;
    return q;
}

hx::UpdateOutcome EngineAdapter::Update(int32_t slot, const std::string& port,
                                        hx::UpdateProgress& progress, hx::TraceSink& trace,
                                        hx::MessageSink& messages) {
    hx::UpdateImage image;
    image.bytes = &kit_.image;
    return hx::UpdateLogger(slot, kit_.params, image, progress, trace, messages, AtPort(port));
}

int EngineAdapter::Restart(int32_t slot, const std::string& port, hx::TraceSink& trace) {
    return hx::SendCpuResetTo(slot, trace, AtPort(port));
}

}  // namespace station
