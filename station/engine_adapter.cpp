/*
 * Forwards the station's probe, update and restart calls to the update engine, supplying the kit's
 * parameters and image.
 */
#include "engine_adapter.h"

namespace station {

std::vector<Probed> EngineAdapter::Probe(hx::TraceSink& trace) {
    std::vector<Probed> out;
    for (const hx::ProbedLogger& p : hx::ProbeEach(trace)) {
        Probed q;
        q.index = p.index;
        // A logger that was reached but whose response failed its check counts as not answered.
        q.answered = p.reach == hx::ProbeReach::Answered && p.check == hx::RspCheck::Ok;
        q.target = p.target;
        q.model = p.model;
        out.push_back(q);
    }
    return out;
}

hx::UpdateOutcome EngineAdapter::Update(int32_t index, hx::UpdateProgress& progress,
                                        hx::TraceSink& trace, hx::MessageSink& messages) {
    hx::UpdateImage image;
    // Only a pointer is passed, so the kit must outlive the call and stay unchanged during it.
    image.bytes = &kit_.image;
    return hx::UpdateLogger(index, kit_.params, image, progress, trace, messages);
}

int EngineAdapter::Restart(int32_t index, hx::TraceSink& trace) {
    return hx::SendCpuResetTo(index, trace);
}

}  // namespace station
