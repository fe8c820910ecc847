// What both simulators print and save about a served logger: its image, saved once per new
// state, and the summary line at exit. Portable: the final replace of the file is the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/model/logger_model.h"

namespace hxsim {

// A logger being served, with the state of its saved image.
struct ServedLogger {
    std::shared_ptr<LoggerModel> model;
    std::string saveFile;         // "" when its image is not saved
    int32_t savedTransfers = -1;  // the state last saved, to save each image once
    int32_t savedBlocks = -1;
};

// Moves the file at from over the file at to (which may exist). True when done.
using ReplaceFileFn = bool (*)(const std::string& from, const std::string& to);
using PrintFn = void (*)(const std::string& line);
// What lies at path when it is neither absent nor a regular file ("a FIFO", ...); "" otherwise.
using NotRegularFn = std::string (*)(const std::string& path);

// Writes beside the file and replaces it, so a reader never sees half an image. Only a regular
// file is written or replaced: with notRegular given, anything else at path or beside it (a
// device, a FIFO, a folder) is left alone, false with *why naming it.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                    ReplaceFileFn replace, NotRegularFn notRegular = nullptr,
                    std::string* why = nullptr);

// Saves the received image once its last block arrived (or, atExit, once any block arrived),
// unless that state is already saved, and prints what became of it.
void SaveIfNew(ServedLogger& s, bool atExit, ReplaceFileFn replace, PrintFn print,
               NotRegularFn notRegular = nullptr);

// "[NAME] serving flavour F model M at PATH[ (DESCRIPTION)]", the description when it has
// faults or a presence plan.
std::string ServingLine(const LoggerConfig& config, const std::string& devicePath);

// "summary NAME: probes=P transfers=T blocks=B checksum-errors=E image-bytes=N restart=yes|no
// complete=yes|no violations=V[ (first: WORDS)]".
std::string SummaryLine(const ServedLogger& s);

}  // namespace hxsim
