// What the station shows: its texts from the string table (UTF-8), and the loggers' rows laid
// out for the terminal: how many columns a text takes and the text cut to a number of columns, so
// a row never wraps whatever the paths and texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace station {

// Entry id of the string table.
std::string Text(int id);
// Entry id with its %s and %d filled in by args, in order.
std::string Format(int id, const std::vector<std::string>& args);

// Columns of a UTF-8 text as a terminal counts them: 2 for an East Asian wide or full-width
// character, 0 for a combining mark or another zero-width one, else 1 (control characters count
// 1: they are shown escaped); a byte that is not UTF-8 counts as one column (U+FFFD).
int TextColumns(std::string_view utf8);
// The longest start of text that takes at most columns columns; a wide character that would
// cross the limit is left out whole, never cut in half. Text that is cut has its bytes that are
// not UTF-8 replaced (the console shows such bytes escaped before it cuts).
std::string FitColumns(std::string_view utf8, int columns);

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
