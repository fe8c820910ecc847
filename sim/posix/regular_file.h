// Reading a file that must be a regular file of bounded size, such as a recording to replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hxsim::posix {

// Reads path whole. False with *error naming what is wrong: it cannot be opened, it is no
// regular file (a directory, a FIFO, a device, ...), or it holds more than limit bytes. Never
// waits on a FIFO or a device and never reads past limit, however the file changes meanwhile.
bool ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes,
                     std::string* error);

// What lies at path, not following a last symbolic link, when it is neither absent nor a
// regular file: "a FIFO", "a character device", ...; "" otherwise.
std::string NotRegularFile(const std::string& path);

}  // namespace hxsim::posix
