// When a simulated logger is on the bus: plugged in late, taken out once it has sat idle, off
// the bus while it restarts, replaced by a new one. The changes are worked out from the times
// they fall due, not from when someone looks, so a late look sees the same history.
// Portable and not thread-safe: the logger model calls it under its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace hxsim {

// What a logger description says about presence (times in ms).
struct PresencePlan {
    // Plugged in this long after the start.
    uint32_t attachMs = 0;
    // Taken out once idle this long (see Presence::Busy).
    std::optional<uint32_t> removeMs = std::nullopt;
    // A restart takes it off the bus this long.
    std::optional<uint32_t> rebootMs = std::nullopt;
    // A new logger is plugged in this long after a removal (once).
    std::optional<uint32_t> replugMs = std::nullopt;

    bool operator==(const PresencePlan&) const = default;
};

enum class PresenceChange {
    Attached,  // plugged in for the first time
    Removed,   // taken out
    Left,      // off the bus for its restart
    Back,      // back from its restart at the same path
    Replaced,  // a new logger plugged in where the removed one was
};

const char* PresenceChangeText(PresenceChange change);

class Presence {
  public:
    Presence(const PresencePlan& plan, int64_t startMs);

    // Applies every change due by now, in order, appending them to *changes (may be null).
    // Whether the logger is on the bus at now.
    bool At(int64_t now, std::vector<PresenceChange>* changes);
    // It received something at now: its idle time starts again.
    void Busy(int64_t now);
    // It accepted a restart command at now. True when that takes it off the bus.
    bool Restarted(int64_t now);
    // It was pulled out at now by other means (a fault): a replug may follow.
    void Removed(int64_t now);
    // On the bus from now on, as plugged in by hand.
    void PlugIn(int64_t now);

  private:
    enum class Phase { Waiting, OnBus, Rebooting, Out, Gone };
    // Taken out at t: out for good, or until the new logger comes.
    void TakeOut(int64_t t);

    PresencePlan plan_;
    Phase phase_ = Phase::Waiting;
    int64_t since_ = 0;  // OnBus: start of the idle time
    int64_t until_ = 0;  // Waiting, Rebooting, Out: when it is on the bus again
    bool replugged_ = false;
};

}  // namespace hxsim
