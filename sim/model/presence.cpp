/*
 * Works out from a plan of delays and the current time whether a simulated logger is on the bus.
 * At() carries overdue changes forward, while the other calls change the state at the moment they
 * are given. At() therefore has to run before Busy(), which would otherwise move the idle start
 * past a removal already due and lose it.
 */
#include "sim/model/presence.h"

namespace hxsim {

const char* PresenceChangeText(PresenceChange change) {
    switch (change) {
        case PresenceChange::Attached:
            return "attached";
        case PresenceChange::Removed:
            return "removed";
        case PresenceChange::Left:
            return "off the bus for its restart";
        case PresenceChange::Back:
            return "back from its restart";
        case PresenceChange::Replaced:
            return "a new logger attached";
    }
    return "?";
}

// A logger there from the start was never attached as far as anyone saw.
Presence::Presence(const PresencePlan& plan, int64_t startMs)
    : plan_(plan),
      phase_(plan.attachMs == 0 ? Phase::OnBus : Phase::Waiting),
      since_(startMs),
      until_(startMs + plan.attachMs) {}

bool Presence::At(int64_t now, std::vector<PresenceChange>* changes) {
    auto note = [changes](PresenceChange c) {
        if (changes != nullptr) changes->push_back(c);
    };
    // Each pass applies one change, dated when it fell due. With attachMs 100, removeMs 50 and
    // replugMs 200 from start 0, a first look at 1000 attaches at 100, removes at 150, replaces at
    // 350 and removes for good at 400.
    for (;;) {
        switch (phase_) {
            case Phase::Waiting:
            case Phase::Rebooting:
            case Phase::Out: {
                if (now < until_) return false;
                note(phase_ == Phase::Waiting     ? PresenceChange::Attached
                     : phase_ == Phase::Rebooting ? PresenceChange::Back
                                                  : PresenceChange::Replaced);
                phase_ = Phase::OnBus;
                since_ = until_;
                break;
            }
            case Phase::OnBus: {
                if (!plan_.removeMs || now < since_ + *plan_.removeMs) return true;
                TakeOut(since_ + *plan_.removeMs);
                note(PresenceChange::Removed);
                break;
            }
            case Phase::Gone:
                return false;
        }
    }
}

void Presence::Busy(int64_t now) {
    if (phase_ == Phase::OnBus && now > since_) since_ = now;
}

bool Presence::Restarted(int64_t now) {
    if (!plan_.rebootMs || phase_ != Phase::OnBus) return false;
    phase_ = Phase::Rebooting;
    until_ = now + *plan_.rebootMs;
    return true;
}

void Presence::Removed(int64_t now) {
    // Phase Out is left alone because its replug is already spent: another TakeOut() would end in
    // Gone and cancel the new logger.
    if (phase_ != Phase::Gone && phase_ != Phase::Out) TakeOut(now);
}

void Presence::PlugIn(int64_t now) {
    phase_ = Phase::OnBus;
    since_ = now;
}

void Presence::TakeOut(int64_t t) {
    // The replug is spent once scheduled and PlugIn() does not restore it, so the loop in At()
    // cannot cycle forever.
    if (plan_.replugMs && !replugged_) {
        replugged_ = true;
        phase_ = Phase::Out;
        until_ = t + *plan_.replugMs;
    } else {
        phase_ = Phase::Gone;
    }
}

}  // namespace hxsim
