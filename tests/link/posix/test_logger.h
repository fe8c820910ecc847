// A logger for tests at the socket level: its device socket and both pipes as raw endpoints,
// with the test deciding what it answers.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/link/posix/raw_endpoint.h"
#include "tests/link/posix/standin_fixture.h"

namespace hxtest {

class TestLogger {
  public:
    using OnWrite = std::function<void(TestLogger& self, const Bytes& message)>;

    TestLogger(const TempRoot& root, int flavour, const std::string& name, OnWrite onWrite = {});

    // Answers of the device socket to control requests, in order; afterwards: success, no data.
    // An empty answer closes the connection instead.
    void ScriptControl(std::vector<Bytes> answers);
    // Puts one message on the read pipe (the host opens it just before it writes, so its
    // connection may still wait to be accepted).
    bool Reply(const Bytes& message) {
        return readPipe.WaitAccepted(1, 2000) && readPipe.SendLatest(message);
    }
    // The logger goes for good: every connection is closed, those not yet accepted too, and
    // its socket files are removed.
    void Vanish();

  private:
    // Before the endpoints: their threads use it from the moment they start until they end.
    std::mutex mutex_;
    std::vector<Bytes> answers_;
    size_t next_ = 0;

  public:
    std::string path;
    RawEndpoint readPipe;
    RawEndpoint writePipe;
    RawEndpoint device;
};

// Pipe suffixes of the stand-in: write pipe, read pipe.
std::string WritePipeName(int flavour);
std::string ReadPipeName(int flavour);

}  // namespace hxtest
