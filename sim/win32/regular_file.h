// Reading a file that must be a regular file of bounded size, such as a recording to replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hxsim::win32 {

// Reads path (UTF-8) whole. False with *error naming what is wrong: it cannot be opened, it is
// no file on a disk (a directory, a pipe, a device such as NUL or CON), or it holds more than
// limit bytes. Never reads past limit, however the file changes meanwhile.
bool ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                     std::string* error);

// What lies at path (UTF-8) when it is neither absent nor a file on a disk: "a directory", "a
// link", "a device or a pipe"; "" otherwise.
std::string NotRegularFile(const std::string& path);

}  // namespace hxsim::win32
