#include "tests/link/posix/test_logger.h"

namespace hxtest {

std::string WritePipeName(int flavour) {
    return flavour == 2 ? "\\PIPE03" : "\\if000pipe003";
}
std::string ReadPipeName(int flavour) {
    return flavour == 2 ? "\\PIPE02" : "\\if000pipe002";
}

TestLogger::TestLogger(const TempRoot& root, int flavour, const std::string& name, OnWrite onWrite)
    : path(root.ClassDir(flavour) + "/" + name),
      readPipe(path + ReadPipeName(flavour), {}, false),
      writePipe(
          path + WritePipeName(flavour),
          [this, onWrite](RawEndpoint&, int, const Bytes& m) {
              if (onWrite) onWrite(*this, m);
          },
          false),
      device(
          path,
          [this](RawEndpoint& self, int conn, const Bytes&) {
              Bytes answer = Le32(0);
              {
                  std::lock_guard<std::mutex> lock(mutex_);
                  if (next_ < answers_.size()) answer = answers_[next_++];
              }
              if (answer.empty())
                  self.CloseConnections();
              else
                  self.Send(conn, answer);
          },
          false) {
    // The handlers reach across the endpoints: serve once all of them exist.
    readPipe.Start();
    writePipe.Start();
    device.Start();
}

void TestLogger::ScriptControl(std::vector<Bytes> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_ = std::move(answers);
    next_ = 0;
}

void TestLogger::Vanish() {
    // Shut down, not just close what was accepted: a connection still waiting to be accepted
    // (the device's, say) would otherwise be served after the logger has gone.
    device.Shutdown();
    writePipe.Shutdown();
    readPipe.Shutdown();
}

}  // namespace hxtest
