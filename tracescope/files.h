// The files the viewer reads and writes, from the platform: traces and kit files are read only
// when they are regular files (a FIFO or a device is refused at once, never waited on); a raw
// recording is appended to without ever blocking a stop request. One implementation per
// platform: posix/files.cpp, win32/files.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tracescope {

struct InputFile;
// Opens a regular file for reading; nullptr with error in words otherwise.
InputFile* OpenInputFile(const std::string& path, std::string& error);
// Reads up to room bytes: the count, 0 at the end, -1 with error.
int64_t ReadInput(InputFile* file, uint8_t* into, size_t room, std::string& error);
void CloseInputFile(InputFile* file);
// The file's size in bytes when it was opened.
int64_t InputSize(InputFile* file);

struct OutputFile;
// Opens path for appending, made when missing. A FIFO that nobody reads is refused at once.
OutputFile* OpenAppendFile(const std::string& path, std::string& error);
// Writes all of data. A writer that cannot take it yet is waited for, but after a stop request
// for about a second at most. False with error.
bool WriteOutput(OutputFile* file, const void* data, size_t size, std::string& error);
// Closes; false with error when what was written did not reach the file.
bool CloseOutputFile(OutputFile* file, std::string& error);

// Writes bytes as the whole new content of path (through a temporary file beside it, so a path
// that held something keeps it whole when the write fails). False with error.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string& error);

// The operating system's name and version, e.g. "Linux 6.1.0-18-amd64" or "Windows 10.0.19045".
std::string SystemDescription();

// SHA-256 of data, from the platform's library; false when it cannot be computed.
bool Sha256(const uint8_t* data, size_t size, std::array<uint8_t, 32>& digest);

// Whether "/?" asks for help on this platform.
bool SlashHelp();

}  // namespace tracescope
