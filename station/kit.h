// The update kit, checked once at start: the control file complete, the image readable and not
// empty, and the image's hash when the control file names one. And the station's logger engine:
// the update engine's per-update entry points with the kit's values and the image read once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/update.h"
#include "station/round.h"

namespace station {

struct Kit {
    hx::UpdateParams params;
    std::vector<uint8_t> image;
    std::string sha256;   // of the image, lower-case hex
    std::string version;  // the control file's version text, UTF-8
};

// Reads the kit in dir. false with the string-table id of what is wrong in *textId.
bool LoadKit(const std::string& dir, Kit* kit, int* textId);

class EngineAdapter final : public LoggerEngine {
  public:
    // kit: what Update sends; a probe alone (--list) needs none of it.
    explicit EngineAdapter(const Kit& kit) : kit_(kit) {}
    int ServedFlavour() override;
    Probed Probe(int32_t slot, const std::string& port, hx::TraceSink& trace,
                 std::atomic<int32_t>& count) override;
    hx::UpdateOutcome Update(int32_t slot, const std::string& port, hx::UpdateProgress& progress,
                             hx::TraceSink& trace, hx::MessageSink& messages) override;
    int Restart(int32_t slot, const std::string& port, hx::TraceSink& trace) override;

  private:
    const Kit& kit_;
};

}  // namespace station
