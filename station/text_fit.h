// Text on a terminal row: how many columns a UTF-8 text takes, and the text cut to a number of
// columns, so a row never wraps whatever the paths and texts.
#pragma once

#include <string>
#include <string_view>

namespace station {

// Columns of one character: 2 for East Asian wide and full-width characters, 0 for combining
// marks and other zero-width ones, else 1 (control characters count 1: they are shown escaped).
int CharColumns(char32_t c);
// Columns of a UTF-8 text; a byte that is not UTF-8 counts as one column (U+FFFD).
int TextColumns(std::string_view utf8);
// The longest start of text that takes at most columns columns; a wide character that would
// cross the limit is left out whole, never cut in half. Text that is cut has its bytes that are
// not UTF-8 replaced (the console shows such bytes escaped before it cuts).
std::string FitColumns(std::string_view utf8, int columns);

}  // namespace station
