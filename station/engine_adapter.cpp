#include "station/engine_adapter.h"

#include "link/open_at_path.h"

namespace station {
namespace {

hx::OpenLogger AtPort(const std::string& port) {
    return [port](int32_t slot) { return hxlink::OpenDeviceAtPath(slot, port.c_str()); };
}

}  // namespace

std::vector<Probed> EngineAdapter::Probe(hx::TraceSink& trace,
                                         const hx::LoggerTraces& loggerTrace) {
    std::vector<Probed> out;
    for (const hx::ProbedLogger& p : hx::ProbeEach(trace, loggerTrace)) {
        Probed q;
        q.index = p.index;
        q.answered = p.reach == hx::ProbeReach::Answered && p.check == hx::RspCheck::Ok;
        q.target = p.target;
        q.model = p.model;
        out.push_back(q);
    }
    return out;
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
