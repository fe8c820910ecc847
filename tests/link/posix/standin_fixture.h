// A temporary device root for one test, named in HXLINKKIT_DEVICE_ROOT while it lives.
#pragma once

#include <string>

namespace hxtest {

constexpr const char* kPrimaryClass = "{483828F9-87D8-4176-86A1-897A4A532105}";
constexpr const char* kAlternateClass = "{89E44822-D3AD-4713-BFFB-18F70ECF2924}";

class TempRoot {
  public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& dir() const { return dir_; }
    // The class directory of a flavour (1 or 2), created on first use.
    std::string ClassDir(int flavour) const;

  private:
    std::string dir_;
};

// File descriptors open in this process, to catch leaks.
int OpenFdCount();

// Makes a regular file / a bound socket that nobody listens on / a listening SOCK_STREAM
// socket at path (the last two stay until the returned descriptor is closed; -1 on failure).
bool MakePlainFile(const std::string& path);
int MakeDeafSocket(const std::string& path);
// The socket file a server leaves when it is killed: bound once, then nobody behind it.
bool MakeStaleSocket(const std::string& path);
int MakeStreamListener(const std::string& path);

}  // namespace hxtest
