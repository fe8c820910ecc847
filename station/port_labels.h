// Short names a person can read for the ports of one run: each device path gets, the first time
// the run sees it, "P" + a number, 1 for the first and on in order of first sight (within one
// enumeration, in its order). A label stays with its path for the whole run. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace station {

class PortLabels {
  public:
    // The label of path; one is given to a path seen for the first time (*fresh: true).
    std::string Label(const std::string& path, bool* fresh = nullptr);
    // Labels for every path of one enumeration, given in its order.
    std::vector<std::string> LabelAll(const std::vector<std::string>& paths);

  private:
    std::mutex mutex_;
    std::map<std::string, std::string> labels_;
};

}  // namespace station
