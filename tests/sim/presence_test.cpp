#include "sim/model/presence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hxsim::PresenceChange;
using hxsim::PresencePlan;

enum class Op { Look, Busy, Restart, Unplug };

struct Step {
    Op op;
    int64_t t;
    bool present = false;                      // for Look
    std::vector<PresenceChange> changes = {};  // for Look: since the previous look
};

struct PresenceCase {
    const char* what;
    PresencePlan plan;
    std::vector<Step> steps;
};

constexpr PresenceChange kAttached = PresenceChange::Attached;
constexpr PresenceChange kRemoved = PresenceChange::Removed;
constexpr PresenceChange kBack = PresenceChange::Back;
constexpr PresenceChange kReplaced = PresenceChange::Replaced;

TEST(Presence, FollowsThePlan) {
    const PresenceCase cases[] = {
        {.what = "no plan: there from the start, a restart changes nothing",
         .plan = {},
         .steps = {{Op::Look, 0, true, {}}, {Op::Restart, 10}, {Op::Look, 1'000'000, true, {}}}},
        {.what = "attached late",
         .plan = {.attachMs = 300},
         .steps = {{Op::Look, 299, false, {}}, {Op::Look, 300, true, {kAttached}}}},
        {.what = "removed once idle, counting from the last frame",
         .plan = {.removeMs = 1000},
         .steps = {{Op::Look, 0, true, {}},
                   {Op::Busy, 500},
                   {Op::Look, 1499, true, {}},
                   {Op::Look, 1500, false, {kRemoved}},
                   {Op::Look, 1'000'000, false, {}}}},
        {.what = "off the bus for its restart, then back; idle from its return",
         .plan = {.removeMs = 1000, .rebootMs = 700},
         .steps = {{Op::Look, 0, true, {}},
                   {Op::Restart, 100},
                   {Op::Look, 100, false, {}},
                   {Op::Look, 799, false, {}},
                   {Op::Look, 800, true, {kBack}},
                   {Op::Look, 1799, true, {}},
                   {Op::Look, 1800, false, {kRemoved}}}},
        {.what = "a late look sees the whole history in order",
         .plan = {.attachMs = 100, .removeMs = 200, .replugMs = 300},
         .steps = {{Op::Look, 10'000, false, {kAttached, kRemoved, kReplaced, kRemoved}}}},
        {.what = "replaced once after an unplug by a fault",
         .plan = {.replugMs = 50},
         .steps = {{Op::Look, 0, true, {}},
                   {Op::Unplug, 40},
                   {Op::Look, 89, false, {}},
                   {Op::Look, 90, true, {kReplaced}},
                   {Op::Unplug, 95},
                   {Op::Look, 1'000'000, false, {}}}},
        {.what = "an unplug during the restart is for good",
         .plan = {.rebootMs = 500},
         .steps = {{Op::Restart, 0}, {Op::Unplug, 10}, {Op::Look, 1'000'000, false, {}}}},
    };
    for (const PresenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        hxsim::Presence presence(c.plan, 0);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.t);
            switch (step.op) {
                case Op::Look: {
                    std::vector<PresenceChange> changes;
                    EXPECT_EQ(step.present, presence.At(step.t, &changes));
                    EXPECT_EQ(step.changes, changes);
                    break;
                }
                case Op::Busy:
                    presence.At(step.t, nullptr);
                    presence.Busy(step.t);
                    break;
                case Op::Restart:
                    presence.At(step.t, nullptr);
                    EXPECT_EQ(c.plan.rebootMs.has_value(), presence.Restarted(step.t));
                    break;
                case Op::Unplug:
                    presence.At(step.t, nullptr);
                    presence.Removed(step.t);
                    break;
            }
        }
    }
}

}  // namespace
