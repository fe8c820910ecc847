// The terminal's modes: single keypresses while the program runs, restored on the way out.
#pragma once

namespace hxconsole {

bool StdinIsTerminal();
bool StdoutIsTerminal();
// Turns off line buffering and echo on standard input (signals keep working); false if it
// could not.
bool EnterKeyMode();
// Puts back the mode EnterKeyMode found; harmless when it was not changed.
void RestoreTerminal();

}  // namespace hxconsole
