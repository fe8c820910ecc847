#include "station/engine_adapter.h"

#include "link/HxLinkKit.h"
#include "link/connection.h"

namespace station {
namespace {

hx::OpenLogger AtPort(const std::string& port) {
    return [port](int32_t slot) { return hxlink::OpenDeviceAtPath(slot, port.c_str()); };
}

}  // namespace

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
