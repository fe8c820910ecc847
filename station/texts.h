// The station's texts from the string table, as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace station {

// Entry id of the string table.
std::string Text(int id);
// Entry id with its %s and %d filled in by args, in order.
std::string Format(int id, const std::vector<std::string>& args);

}  // namespace station
