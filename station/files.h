// The few file operations of the station, one implementation per platform. Paths are UTF-8.
#pragma once

#include <cstdio>
#include <string>

namespace station {

// Creates path, which must not exist yet, for binary writing; nullptr when it cannot.
std::FILE* OpenNewFile(const std::string& path);
// Opens path for appending, creating it when missing; nullptr when it cannot.
std::FILE* OpenAppend(const std::string& path);
// Removes a file; false when it could not.
bool RemoveFile(const std::string& path);
// Makes the folder (and its parents) unless it exists; false when it is not a usable folder.
bool MakeFolder(const std::string& dir);
// "<dir><separator><name>".
std::string JoinFile(const std::string& dir, const std::string& name);
// The folder of the running program.
std::string ProgramFolder();
// A file in dir as the engine's system layer names it: "<folder>\<name>".
std::u16string EngineFilePath(const std::string& dir, const std::u16string& name);

}  // namespace station
