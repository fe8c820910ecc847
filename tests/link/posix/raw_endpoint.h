// A bare device endpoint for tests: a listening SOCK_SEQPACKET socket at a path, served by its
// own thread, recording every message and handing each to the test's handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hxtest {

using Bytes = std::vector<uint8_t>;

class RawEndpoint {
  public:
    // Called on the endpoint's thread for each message; conn identifies the connection.
    using Handler = std::function<void(RawEndpoint& self, int conn, const Bytes& message)>;

    // Binds and listens at once; serves from Start() (at once unless start is false, for
    // endpoints whose handlers use objects made after them).
    explicit RawEndpoint(std::string path, Handler handler = {}, bool start = true);
    void Start();
    ~RawEndpoint();
    RawEndpoint(const RawEndpoint&) = delete;
    RawEndpoint& operator=(const RawEndpoint&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

    // Sends one message on a connection / on the connection accepted last.
    bool Send(int conn, const Bytes& message);
    bool SendLatest(const Bytes& message);
    // Closes every accepted connection: the host sees the device go.
    void CloseConnections();
    // Goes for good: no more connections are accepted (those still waiting to be accepted are
    // dropped), the accepted ones are closed and the socket file is removed.
    void Shutdown();

    Bytes Message(size_t i);
    size_t MessageCount();
    // Waits until at least n messages arrived; false after ms.
    bool WaitMessages(size_t n, int ms);
    // Waits until at least n connections were accepted; false after ms.
    bool WaitAccepted(int n, int ms);
    int Accepted();
    // Waits until no connection is open or waiting to be accepted; false after ms.
    bool WaitIdle(int ms);

  private:
    void Run();

    std::string path_;
    Handler handler_;
    bool ok_ = false;
    int listener_ = -1;  // -1 once shut down; guarded by mutex_ from then on
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> conns_;
    std::vector<Bytes> messages_;
    int accepted_ = 0;
    unsigned closings_ = 0;  // counts closes made outside the serving thread's loop
    bool stop_ = false;
    std::thread thread_;
};

// Little-endian helpers for the tests' expectations.
Bytes Le32(uint32_t v);
Bytes Concat(const Bytes& a, const Bytes& b);

}  // namespace hxtest
