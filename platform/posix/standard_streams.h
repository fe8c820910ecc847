// The program's own standard streams, made sure of before it opens anything else.
#pragma once

namespace hx::terminal {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Otherwise the next file the
// program opens (a control file, a logger's connection) would take that number, and the
// console's output would go to it, or its input be read from it. False when /dev/null cannot
// be opened: the program must not go on then.
bool OpenMissingStandardStreams();

}  // namespace hx::terminal
