// A logger index opened for one exchange sequence and owned by the scope that opened it: the slot
// is closed on every path that leaves the scope, or earlier where the sequence says so.
#pragma once

#include <cstdint>

#include "engine/update.h"
#include "link/HxLinkKit.h"

namespace hx {

class OpenedLogger {
  public:
    // Opens slot index onto the logger at place index, or onto the one open picks when given. An
    // open that failed leaves nothing to close: the library has released the slot already.
    explicit OpenedLogger(int32_t index, const OpenLogger& open = {})
        : index_(index),
          result_(open ? open(index) : HxLinkKit_OpenDevice(index)),
          open_(result_ == 0) {}
    ~OpenedLogger() { Close(); }
    OpenedLogger(const OpenedLogger&) = delete;
    OpenedLogger& operator=(const OpenedLogger&) = delete;

    bool Opened() const { return open_; }
    int32_t Index() const { return index_; }

    // Closes the slot now; later calls and the end of the scope do nothing more.
    void Close() {
        if (!open_) return;
        open_ = false;
        HxLinkKit_CloseDevice(index_);
    }

  private:
    const int32_t index_;
    const int32_t result_;
    bool open_;
};

}  // namespace hx
