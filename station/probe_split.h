// The probe's trace, split by logger: the probe questions every attached logger in turn, and each
// one's lines begin with its "USB Open(N)" (or "USB Open Error(N)"). A logger's own trace file
// starts with its own probe exchange, so that a replay meets the questions the station asked.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sinks.h"

namespace station {

class ProbeSplit final : public hx::TraceSink {
  public:
    int Text(const char16_t* text, int32_t length) override;
    // The 296-byte records of the logger at index, in order.
    std::vector<unsigned char> RecordsOf(int32_t index) const;

  private:
    mutable std::mutex mutex_;
    int32_t current_ = -1;  // lines before any open belong to nobody
    std::map<int32_t, std::vector<unsigned char>> records_;
};

}  // namespace station
