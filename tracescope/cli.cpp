// What the viewer's commands share, and the support bundle from the viewer's side: made from a
// recording and a kit folder, shown.
#include "tracescope/cli.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "formats/support_bundle.h"
#include "formats/trace_record.h"
#include "formats/update_kit.h"
#include "res/hx_version.h"
#include "tracescope/files.h"
#include "tracescope/mailslot.h"
#include "tracescope/output.h"
#include "tracescope/record.h"
#include "tracescope/view.h"

namespace tracescope {
namespace {

// The programs and the library a kit may hold, Windows' and Linux's.
constexpr const char* kKitPrograms[] = {
    "KPKN63Update.exe", "KPKN63Station.exe", "HxLinkKit.dll",       "TraceScope.exe",
    "kplogger-sim.exe", "KPKN63Update",      "KPKN63Station",       "libHxLinkKit.so",
    "TraceScope",       "kplogger-sim",      hx::kKitSignatureFile,
};
constexpr char kStationResults[] = "KPKN63Station-results.jsonl";
// Limits for ReadWhole: 64 MiB for a program or image, 1 MiB for the control file, 4 MiB for
// station results. MakeBundle treats a file beyond its limit like one it could not open and goes
// on without it.
constexpr size_t kMaxKitFile = size_t{64} << 20;
constexpr size_t kMaxControl = size_t{1} << 20;
constexpr size_t kMaxResults = size_t{4} << 20;

// An empty string means the digest could not be computed; Described stores it as it is, so a
// file's sha256 can be empty.
std::string HexSha(const std::string& bytes) {
    std::array<uint8_t, 32> digest{};
    if (!Sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest)) return {};
    return hx::HexOf(digest);
}

// Both separators count on either platform, so "kit\run.trace" and "kit/run.trace" both give
// "run.trace". A path that ends in a separator gives an empty name.
std::string BaseName(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string NowIso() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const CivilTime t = UtcCivilTime(static_cast<int64_t>(now));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                  static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

// Keeps only name, length, digest and version; the bytes themselves do not go into the bundle.
hx::BundleFile Described(const std::string& name, const std::string& bytes) {
    hx::BundleFile f;
    f.name = name;
    f.length = bytes.size();
    f.sha256 = HexSha(bytes);
    // The version is looked up under the program's name without ".exe": "TraceScope.exe" has 14
    // characters and is cut to 10, "TraceScope". The comparison is case-sensitive, and other
    // endings such as ".dll" stay on.
    std::string program = name;
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0) {
        program.resize(program.size() - 4);
    }
    f.version = hx::ProgramFileVersion(bytes, program);
    return f;
}

// Splits at line feeds, drops a carriage return before them and leaves out empty lines: "a\r\n\nb"
// gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line feed runs to the end of the text; start then lands one past
        // the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

void Complain(const std::string& text) {
    WriteText(Stream::Err, "TraceScope: " + text + "\n");
}

std::string Shown(const std::string& outside) {
    return PrintableBytes(outside);
}

// Joins the lines into one write. They are cleared before the write, so they are gone even when it
// fails, and an empty list counts as success without touching the output.
bool PrintLines(std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    lines.clear();
    return text.empty() || WriteText(Stream::Out, text);
}

bool ReadWhole(const std::string& path, size_t limit, std::string* bytes, std::string& error) {
    InputFile* file = OpenInputFile(path, error);
    // When the file cannot be opened, bytes keeps what it held; every later failure empties it.
    if (file == nullptr) return false;
    bool ok = true;
    if (static_cast<uint64_t>(InputSize(file)) > limit) {
        error = "it has " + std::to_string(InputSize(file)) + " bytes, more than " +
                std::to_string(limit);
        ok = false;
    }
    bytes->clear();
    std::vector<uint8_t> chunk(1 << 16);
    while (ok) {
        const int64_t n = ReadInput(file, chunk.data(), chunk.size(), error);
        // Zero is the end of the file and leaves ok true; a negative count is a failed read with
        // error already set. Both leave the loop, so the file is closed below in either case.
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes->append(reinterpret_cast<const char*>(chunk.data()), static_cast<size_t>(n));
        // The size was taken when the file was opened and the file may still be growing, so the
        // limit is checked after each chunk. The string overshoots it by less than one chunk of
        // 65536 bytes before reading stops.
        if (bytes->size() > limit) {
            error = "it grew beyond " + std::to_string(limit) + " bytes while it was read";
            ok = false;
        }
    }
    CloseInputFile(file);
    if (!ok) bytes->clear();
    return ok;
}

// Needs at least one entry in options.files; the first is the recording. The recording must be
// readable and whole, while each kit file may be absent as long as one of them is found. Nothing
// is written until the whole bundle text has been built.
int MakeBundle(const Options& options) {
    const std::string& recording = options.files[0];
    hx::Bundle b;
    std::string error;
    if (!ReadWhole(recording, hx::kMaxBundledTraceBytes, &b.trace, error)) {
        Complain("cannot read " + Shown(recording) + ": " + error);
        return 1;
    }
    // With records of 296 bytes, 592 bytes pass as two records, while 600 bytes or an empty file
    // are refused.
    if (b.trace.empty() || b.trace.size() % hx::kTraceRecordSize != 0) {
        Complain(Shown(recording) + " is no recording: it holds " + std::to_string(b.trace.size()) +
                 " bytes, not whole 296-byte trace records");
        return 1;
    }
    b.traceName = BaseName(recording);
    std::string times;
    // Times are optional and taken only when there are exactly 8 bytes per record: a recording of
    // 592 bytes needs 16. The recording's own size is limit enough, since a record is longer than
    // its time. On a mismatch b.times stays empty and the bundle is made without times.
    if (ReadWhole(recording + ".times", b.trace.size(), &times, error) &&
        times.size() == b.trace.size() / hx::kTraceRecordSize * 8) {
        b.times = std::move(times);
    }
    const std::string dir = options.kitDir;
    size_t found = 0;
    for (const char* name : kKitPrograms) {
        std::string bytes;
        if (!ReadWhole(dir + "/" + name, kMaxKitFile, &bytes, error)) continue;
        b.kitFiles.push_back(Described(name, bytes));
        ++found;
    }
    if (ReadWhole(dir + "/" + hx::kKitControlFile, kMaxControl, &b.control, error)) {
        b.controlName = hx::kKitControlFile;
        ++found;
    }
    std::string image;
    if (ReadWhole(dir + "/" + hx::kKitImageFile, kMaxKitFile, &image, error)) {
        b.haveImage = true;
        b.image = Described(hx::kKitImageFile, image);
        // Described looks for a program version in whatever it is given; the image is no program,
        // so that result is dropped.
        b.image.version.clear();
        ++found;
    }
    // Only the description is needed from here on, so up to 64 MiB are let go before the bundle
    // text is built.
    image = {};
    std::string results;
    // Station results do not add to found: a folder that holds nothing else is still refused below
    // as no kit.
    if (ReadWhole(dir + "/" + kStationResults, kMaxResults, &results, error)) {
        b.haveStation = true;
        b.stationName = kStationResults;
        b.stationRecords = Lines(results);
    }
    if (found == 0) {
        Complain(Shown(dir) + " holds no kit: none of " + hx::kKitControlFile + ", " +
                 hx::kKitImageFile + " or the programs is there");
        return 1;
    }
    b.made = NowIso();
    b.by = "TraceScope " HX_VERSION_TEXT;
    b.system = SystemDescription();
    std::string text;
    // The digest function is passed in, so the bundle format needs no platform library of its own.
    // A failure here comes before the target file is touched.
    if (!hx::WriteBundle(b, Sha256, &text, &error)) {
        Complain("cannot make " + Shown(options.bundlePath) + ": " + error);
        return 1;
    }
    if (!WriteWholeFile(options.bundlePath, text, error)) {
        Complain("cannot write " + Shown(options.bundlePath) + ": " + error);
        return 1;
    }
    std::vector<std::string> lines = {
        "bundle " + Shown(options.bundlePath) + ": " +
        std::to_string(b.trace.size() / hx::kTraceRecordSize) + " records" +
        (b.times.empty() ? "" : " with arrival times") + ", " + std::to_string(b.kitFiles.size()) +
        " program files, control file " + (b.controlName.empty() ? "missing" : "included") +
        ", image " + (b.haveImage ? "described" : "missing") + ", station results " +
        (b.haveStation ? std::to_string(b.stationRecords.size()) : std::string("none"))};
    return PrintLines(lines) ? 0 : 1;
}

// Bytes that cannot be parsed end the call at once. A checksum that does not match does not: the
// content is still shown with the mismatch stated near the top, and the result becomes 1 at the
// end.
int ShowBundle(const std::string& path, const std::string& bytes, const Options& options,
               std::vector<UpdateSummary>* report) {
    hx::Bundle b;
    bool intact = false;
    std::string error;
    if (!hx::ParseBundle(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Sha256, &b,
                         &intact, &error)) {
        Complain(Shown(path) + ": " + error);
        return 1;
    }
    std::vector<std::string> lines;
    lines.push_back("== support bundle " + Shown(path));
    lines.push_back("made " + Shown(b.made) + " by " + Shown(b.by) + " on " + Shown(b.system));
    lines.push_back(intact ? "checksum: intact"
                           : "checksum: DOES NOT MATCH: the bundle was changed after it was made");
    for (const hx::BundleFile& f : b.kitFiles) {
        lines.push_back(
            "kit file " + Shown(f.name) + " " +
            (f.version.empty() ? std::string("(no version)") : "version " + Shown(f.version)) +
            ", " + std::to_string(f.length) + " bytes, SHA-256 " + Shown(f.sha256));
    }
    // The block count rounds up to blocks of 128 bytes: 300 bytes give 427 / 128 = 3 blocks, and
    // 256 bytes give exactly 2.
    if (b.haveImage) {
        lines.push_back("image " + Shown(b.image.name) + ": " + std::to_string(b.image.length) +
                        " bytes (" + std::to_string((b.image.length + 127) / 128) +
                        " blocks), SHA-256 " + Shown(b.image.sha256));
    } else {
        lines.push_back("image: not in the kit");
    }
    if (b.controlName.empty()) {
        lines.push_back("control file: not in the kit");
    } else {
        lines.push_back("control file " + Shown(b.controlName) + ":");
        for (const std::string& line : Lines(b.control)) lines.push_back("  " + Shown(line));
    }
    if (b.haveStation) {
        lines.push_back("station results " + Shown(b.stationName) + ": " +
                        std::to_string(b.stationRecords.size()) + " records");
        for (const std::string& r : b.stationRecords) lines.push_back("  " + Shown(r));
    }
    lines.push_back("trace " + Shown(b.traceName) + ": " +
                    std::to_string(b.trace.size() / hx::kTraceRecordSize) + " records" +
                    (b.times.empty() ? "" : ", with arrival times"));
    if (!PrintLines(lines)) return 1;

    // The view is set up fully, summaries and image length included, before it gets the first
    // record.
    TraceView view(options.plain, options.utc, LocalCivilTime);
    if (report != nullptr) view.KeepSummaries();
    if (b.haveImage) view.SetKitImageLength(static_cast<int64_t>(b.image.length));
    const size_t records = b.trace.size() / hx::kTraceRecordSize;
    // Checked again here so that the loop can index 8 bytes for each record without running past
    // the end of b.times.
    const bool times = b.times.size() == records * 8;
    for (size_t k = 0; k < records; ++k) {
        hx::TraceRecord record;
        hx::DecodeTraceRecord(
            reinterpret_cast<const uint8_t*>(b.trace.data()) + k * hx::kTraceRecordSize,
            hx::kTraceRecordSize, record);
        int64_t ms = -1;
        if (times) {
            uint64_t v = 0;
            for (int i = 0; i < 8; ++i) {
                // The lowest byte comes first: E8 03 followed by six zero bytes is 1000 ms. Zero,
                // or a value that turns negative as a signed number, becomes -1, the view's mark
                // for no arrival time.
                v |= static_cast<uint64_t>(static_cast<uint8_t>(b.times[k * 8 + i])) << (8 * i);
            }
            ms = static_cast<int64_t>(v) > 0 ? static_cast<int64_t>(v) : -1;
        }
        view.Record(record, ms, &lines);
        // Printing in portions keeps a long trace from piling up in memory. When the output fails,
        // the call ends before anything is added to report.
        if (lines.size() > 512 && !PrintLines(lines)) return 1;
    }
    if (b.trace.size() % hx::kTraceRecordSize != 0) {
        view.Fault(hx::TraceCutOff(b.trace.size()), &lines);
    }
    // Finish comes after the last record or fault and before the summaries are copied and the
    // fault count is read; the lines it adds are printed below.
    view.Finish(&lines);
    if (report != nullptr) {
        report->insert(report->end(), view.Summaries().begin(), view.Summaries().end());
    }
    if (!PrintLines(lines)) return 1;
    // A changed bundle is named ahead of faults in its trace, so only one of the two messages
    // appears.
    if (!intact) {
        Complain(Shown(path) +
                 ": the bundle was changed after it was made (its checksum does "
                 "not match)");
        return 1;
    }
    if (view.Faults() != 0) {
        Complain(Shown(path) + ": " + view.FirstFault());
        return 1;
    }
    return 0;
}

}  // namespace tracescope
