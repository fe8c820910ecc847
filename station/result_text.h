// What a logger's record says of the end of its update: the stable English key and the string
// table's text, both from the table of failures.
#pragma once

#include <cstdint>
#include <string>

#include "engine/update.h"

namespace station {

struct ResultText {
    const char* key;
    std::string message;  // UTF-8
};

// outcome: the update's; removed: the logger was gone from its port when its update failed;
// restarted: the restart command of a successful update went out.
ResultText DescribeResult(const hx::UpdateOutcome& outcome, bool removed, bool restarted);

}  // namespace station
