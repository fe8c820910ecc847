// UTF-8 text as Windows takes it: wide characters for its calls, and whole writes to a standard
// stream. A console is written with WriteConsoleW (bytes written through the C runtime are read
// in the console's code page, and Japanese came out as mojibake); anything else (a file, a pipe)
// gets UTF-8, with the CR LF line ends the C runtime wrote before.
#pragma once

#include <windows.h>

#include <string>

namespace hx::win32 {

// The wide characters of UTF-8 text; empty when it is empty or not UTF-8.
std::wstring WideOf(const std::string& utf8);

enum class StdStream { Out, Err };
// Writes the text whole to the stream; false when it failed or is not there.
bool WriteStdText(StdStream stream, const std::string& utf8);

}  // namespace hx::win32
