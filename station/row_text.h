// A logger's row on the terminal, laid out for the terminal's width, and the time its update
// still needs.
#pragma once

#include <cstdint>
#include <string>

namespace station {

// The protocol's pauses that an update still waits through once `acknowledged` of its `total`
// blocks have been answered: block 0's long pause or the later blocks' short ones, and the
// restart's two pauses (engine/frames.h). The exchanges themselves take a small part on top.
int64_t PausesLeftMs(int acknowledged, int total);

struct RowView {
    std::string label;      // "P12"
    std::string state;      // the state's word
    bool progress = false;  // the bar, the blocks and the time left
    int done = 0;           // blocks acknowledged
    int total = 0;
    std::string left;  // the time left, as shown ("残り5秒"); may be empty
};

// The row in at most columns columns: "P12 書込中 [#####.....] 120/256 残り3秒". The bar takes
// what the rest leaves (up to 30 cells, none when it would be shorter than 5); what still does not
// fit is cut.
std::string RowText(const RowView& row, int columns);

}  // namespace station
