// The station's logger engine: the update engine's per-update entry points with the kit's values
// and the image read once at start.
#pragma once

#include "station/kit.h"
#include "station/seams.h"

namespace station {

class EngineAdapter final : public LoggerEngine {
  public:
    explicit EngineAdapter(const Kit& kit) : kit_(kit) {}
    std::vector<Probed> Probe(hx::TraceSink& trace, const hx::LoggerTraces& loggerTrace) override;
    hx::UpdateOutcome Update(int32_t slot, const std::string& port, hx::UpdateProgress& progress,
                             hx::TraceSink& trace, hx::MessageSink& messages) override;
    int Restart(int32_t slot, const std::string& port, hx::TraceSink& trace) override;

  private:
    const Kit& kit_;
};

}  // namespace station
