// The program's folder and the version number of the control file's version text.
#pragma once

#include <cstdint>
#include <string>

// Folder of the running program, without a trailing separator, however long its path; empty
// when the program's path cannot be had.
std::u16string GetExeDir();
// "<exe dir>\<name>"; empty (a path that opens nothing) when there is no folder. Every file of
// the program is looked for through this.
std::u16string ProgramFilePath(const std::u16string& name);
// "1.02" -> 102; major * 100 + minor, low 16 bits.
uint16_t VersionToNumber(std::u16string text);
