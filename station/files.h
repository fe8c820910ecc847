// The few file operations of the station, one implementation per platform. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace station {

// Creates path, which must not exist yet, for binary writing; nullptr when it cannot.
std::FILE* OpenNewFile(const std::string& path);

// Why a file could not be opened or written, as the station tells it.
enum class FileFault {
    None,
    NotAFile,  // a FIFO, a device, a folder, a file of the kernel (/proc, /sys)
    NoAccess,
    NoFolder,  // the folder it would lie in does not exist
    DiskFull,
    TooLarge,  // the file size limit
    TooManyFiles,
    NoMemory,
    Busy,  // another program holds the file
    Io,
    Other,  // the system's error number says what
};
struct FileError {
    FileFault fault = FileFault::None;
    int error = 0;  // the system's error number
};

// The results file, kept open for the run: a handle, or -1 with *why filled in. Never waits:
// what is no regular file on a disk is NotAFile and nothing is written to it; a file the size
// limit leaves no room in is TooLarge.
intptr_t OpenResults(const std::string& path, FileError* why);
// Appends text in one piece and flushes it to the disk; when the file ended in a torn line, a
// line feed goes first and *torn is set. false: nothing of text stays in the file.
bool AppendResult(intptr_t handle, const std::string& text, bool* torn, FileError* why);
// Whether the file's last byte is something else than a line feed.
bool ResultsEndTorn(intptr_t handle);
void CloseResults(intptr_t handle);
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
