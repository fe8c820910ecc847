// The support bundle: one file that carries what the support desk needs about a failed update,
// written by TraceScope --bundle, shown by TraceScope, served by kplogger-sim --replay. It is one
// JSON object (UTF-8) whose members come in a fixed order, starting
//   {"format":"KPKN63Update support bundle","version":1,
// and ending with "checksum": the SHA-256 (lower-case hex) of the object's compact text without
// that member, so a bundle changed after it was made is told. Members:
//   made (ISO 8601 UTC), by (the program and version that made it), system (name and version),
//   kit: {files: [{name, length, sha256, version (or null)}], control: {name, base64},
//         image: {name, length, sha256} (never the image itself)},
//   station: {name, records: [...]} or null (the station's results file, one value a line),
//   trace: {name, records, sha256, base64 (the raw records), times (base64 of the arrival times,
//           8 bytes each, or null)}.
// Files are named by their names alone, never by the folders they were in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hx {

constexpr char kBundleFormat[] = "KPKN63Update support bundle";
constexpr int kBundleVersion = 1;
// The largest recording a bundle takes: its text stays within what a replay reads.
constexpr size_t kMaxBundledTraceBytes = size_t{40} << 20;

using Sha256Fn = std::function<bool(const uint8_t* data, size_t size, std::array<uint8_t, 32>&)>;

struct BundleFile {
    std::string name;
    uint64_t length = 0;
    std::string sha256;
    std::string version;  // empty when the file carries none that can be read
};

struct Bundle {
    std::string made;
    std::string by;
    std::string system;
    std::vector<BundleFile> kitFiles;
    std::string controlName;
    std::string control;  // the control file's bytes
    bool haveImage = false;
    BundleFile image;
    bool haveStation = false;
    std::string stationName;
    std::vector<std::string> stationRecords;  // each as compact JSON
    std::string traceName;
    std::string trace;  // the raw records
    std::string times;  // their arrival times, or empty
};

// True when bytes begin as a bundle does (the cheap test before ParseBundle).
bool LooksLikeBundle(const uint8_t* data, size_t size);

// The bundle's text. sha256 computes the checksum. False with error when it cannot.
bool WriteBundle(const Bundle& bundle, const Sha256Fn& sha256, std::string* text,
                 std::string* error);

// Reads a bundle. With sha256 set, *intact says whether its checksum holds (it is false when
// the checksum is missing). False with error when the text is no bundle.
bool ParseBundle(const uint8_t* data, size_t size, const Sha256Fn& sha256, Bundle* out,
                 bool* intact, std::string* error);

std::string HexOf(const std::array<uint8_t, 32>& digest);
std::string Base64(const std::string& bytes);
bool FromBase64(const std::string& text, std::string* bytes);

// The version a program file carries: the fixed file information of a Windows version resource
// ("1.0.0.0"), or the "NAME X.Y" its --version prints; empty when neither is found.
std::string ProgramFileVersion(const std::string& bytes, const std::string& programName);

}  // namespace hx
