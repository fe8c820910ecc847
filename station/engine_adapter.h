// The station's logger engine: the update engine's per-update entry points with the kit's values
// and the image read once at start.
#pragma once

#include "station/kit.h"
#include "station/seams.h"

namespace station {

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
