// What a logger's result is called in its record: a stable English key and the string table's
// text. A result code alone is not enough: the transfer's -1 and -2 each stand for two failures,
// told apart by the message the update showed before its first block.
#pragma once

#include <cstdint>

namespace station {

struct ResultText {
    const char* key;
    int textId;
};

// code: the update's result; warningId: the text of the message the update gave before its first
// block (0 none); removed: the logger was gone from its port when its update failed; restarted:
// the restart command of a successful update went out.
ResultText DescribeResult(int32_t code, int warningId, bool removed, bool restarted);

}  // namespace station
