// The span in which a logger is written, for one scope: held from construction until Release()
// or destruction, which must happen on the thread that constructed it. One hold per thread.
#pragma once

#include "engine/system.h"

namespace hx {

class WritingHold {
  public:
    WritingHold() { System().HoldForWriting(true); }
    ~WritingHold() { Release(); }
    WritingHold(const WritingHold&) = delete;
    WritingHold& operator=(const WritingHold&) = delete;

    void Release() {
        if (!held_) return;
        held_ = false;
        System().HoldForWriting(false);
    }

  private:
    bool held_ = true;
};

}  // namespace hx
