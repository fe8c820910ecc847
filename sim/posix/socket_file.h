// A socket file of the stand-in that a server owns: bound and listening (opens succeed), bound
// but not listening (the file is there, opens are refused), or absent.
#pragma once

#include <sys/types.h>

#include <string>

namespace hxsim::posix {

class SocketFile {
  public:
    enum class Mode { Absent, Refusing, Listening };

    explicit SocketFile(std::string path = {}) : path_(std::move(path)) {}
    ~SocketFile() { Remove(); }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

    const std::string& Path() const { return path_; }
    // Names the file; any socket made under the old name is removed first.
    void SetPath(std::string path) {
        Remove();
        path_ = std::move(path);
    }
    Mode CurrentMode() const { return mode_; }
    int Fd() const { return fd_; }  // the listener while Listening, else -1 or a bound socket

    // Makes the file exist in mode (Absent removes it). A stale socket file nobody serves is
    // replaced; a live one or a file of another kind is an error.
    bool Set(Mode mode, std::string* error);
    // Closes the socket and unlinks the file if it is still the one made here.
    void Remove();

  private:
    std::string path_;
    Mode mode_ = Mode::Absent;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace hxsim::posix
