// What the viewer's commands share: messages on standard error, printing lines, reading files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracescope/options.h"
#include "tracescope/session.h"

namespace tracescope {

// "TraceScope: TEXT" on standard error.
void Complain(const std::string& text);
// Bytes from outside (paths, arguments) made printable.
std::string Shown(const std::string& outside);
// Prints the lines and empties them; false when the output failed.
bool PrintLines(std::vector<std::string>& lines);
// Reads a regular file of at most limit bytes whole; false with error in words.
bool ReadWhole(const std::string& path, size_t limit, std::string* bytes, std::string& error);

// --bundle: 0 written, 1 not.
int MakeBundle(const Options& options);
// Shows a support bundle's bytes read from path; 0 intact and clean, 1 otherwise. With report
// set, the updates' summaries are added to it.
int ShowBundle(const std::string& path, const std::string& bytes, const Options& options,
               std::vector<UpdateSummary>* report);

}  // namespace tracescope
