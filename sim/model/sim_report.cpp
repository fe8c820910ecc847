/*
 * Saves a served logger's image and words the lines printed about it. SaveIfNew can be called
 * repeatedly: it takes one snapshot of the model, compares the transfer and block counts with
 * those last handled, and passes a new image to WriteFileWhole, which fills a neighbouring file
 * and then swaps it in.
 */
#include "sim/model/sim_report.h"

#include <cstdio>

#include "sim/model/logger_description.h"

namespace hxsim {

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                    ReplaceFileFn replace, NotRegularFn notRegular, std::string* why) {
    const std::string temp = path + ".part";
    if (notRegular != nullptr) {
        // Both paths are checked before anything is opened, since opening a FIFO for writing can
        // block until a reader comes.
        for (const std::string& p : {path, temp}) {
            const std::string kind = notRegular(p);
            if (kind.empty()) continue;
            if (why != nullptr) *why = p + " is " + kind + ", not a regular file";
            return false;
        }
    }
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // bytes may fail to reach the disk only then. The replace runs only when both succeeded. *why
    // stays as it was on these failures, so SaveIfNew prints no reason.
    if (std::fclose(f) != 0 || !ok || !replace(temp, path)) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

void SaveIfNew(ServedLogger& s, bool atExit, ReplaceFileFn replace, PrintFn print,
               NotRegularFn notRegular) {
    if (s.saveFile.empty()) return;
    const Received r = s.model->Snapshot();
    const bool lastArrived = r.haveLast && r.last.lastFlag != 0;
    if (!(lastArrived || (atExit && r.blocks > 0))) return;
    // Both counts are needed: a second transfer may have as many blocks as the first. The initial
    // -1 matches no real count.
    if (r.transfers == s.savedTransfers && r.blocks == s.savedBlocks) return;
    // Noted before the write, so an image that cannot be saved is reported once, not on every
    // call.
    s.savedTransfers = r.transfers;
    s.savedBlocks = r.blocks;
    const std::vector<uint8_t> image = r.ImageBytes();
    const std::string& name = s.model->Config().name;
    std::string why;
    if (WriteFileWhole(s.saveFile, image, replace, notRegular, &why)) {
        print("[" + name + "] image saved to " + s.saveFile + " (" + std::to_string(image.size()) +
              " bytes)");
    } else {
        print("[" + name + "] cannot save the image to " + s.saveFile +
              (why.empty() ? std::string() : ": " + why));
    }
}

std::string ServingLine(const LoggerConfig& c, const std::string& devicePath) {
    std::string line = "[" + c.name + "] serving flavour " + std::to_string(c.flavour) + " model " +
                       std::to_string(c.modelCode) + " at " + devicePath;
    if (!c.faults.empty() || c.presence != PresencePlan{})
        line += " (" + FormatLoggerDescription(c) + ")";
    return line;
}

std::string SummaryLine(const ServedLogger& s) {
    const Received r = s.model->Snapshot();
    auto yesNo = [](bool b) { return b ? "yes" : "no"; };
    return "summary " + s.model->Config().name + ": probes=" + std::to_string(r.probes) +
           " transfers=" + std::to_string(r.transfers) + " blocks=" + std::to_string(r.blocks) +
           " checksum-errors=" + std::to_string(r.checksumErrors) +
           " image-bytes=" + std::to_string(r.ImageBytes().size()) +
           " restart=" + yesNo(r.restarts > 0) + " complete=" + yesNo(r.CompleteUpdate()) +
           " violations=" + std::to_string(r.violations) +
           (r.violations != 0 ? " (first: " + r.firstViolation + ")" : std::string());
}

}  // namespace hxsim
