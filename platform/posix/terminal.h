// The terminal's modes: single keypresses while the program runs, restored on every way out.
#pragma once

namespace hx::terminal {

bool StdinIsTerminal();
bool StdoutIsTerminal();
// Turns off line buffering and echo on standard input (signals keep working); false if it
// could not. From then on a signal that ends the process puts the terminal's mode back first.
bool EnterKeyMode();
// Puts back the mode EnterKeyMode found; harmless when it was not changed.
void RestoreTerminal();
// Stops the process as the terminal's suspend key would (job control), with the terminal's
// mode put back meanwhile; returns once the process is continued, keys switched on again.
// Nothing happens when no shell could continue the process (an orphaned process group).
void SuspendProcess();

}  // namespace hx::terminal
