// Where the viewer's text goes. One implementation per platform: posix/output.cpp,
// win32/output.cpp.
#pragma once

#include <string>

namespace tracescope {

enum class Stream { Out, Err };

// Writes UTF-8 text whole to standard output or standard error: a Windows console gets it as wide
// characters, anything else as the UTF-8 bytes. False when the stream failed, or when, after a
// stop request, it took nothing for about a second (a reader that stopped reading cannot keep the
// viewer from ending).
bool WriteText(Stream stream, const std::string& text);

}  // namespace tracescope
