// Outside text made safe to show on a terminal or in a line-based log.
#pragma once

#include <string>
#include <string_view>

namespace hx::terminal {

// Text on one output line: a backslash becomes "\\", a line feed "\n", a carriage return "\r",
// a tab "\t"; any other control character (C0, DEL, C1) and any byte that is not part of valid
// UTF-8 becomes "\xHH" (C1 characters "\u0080".."\u009f"), so outside text can never drive
// the terminal.
std::string EscapeLine(std::string_view utf8);
// The same for a terminal, where a text keeps its line breaks and its backslashes.
std::string EscapeForTerminal(std::string_view utf8);

}  // namespace hx::terminal
