// TraceScope: owns the updater's trace mailslot and prints each record as one line.
#include <cstdio>
#include <string>
#include <vector>

#include "mailslot.h"
#include "options.h"
#include "record.h"

namespace {

bool WriteAll(std::FILE* f, const void* data, size_t size) {
    return std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
}

bool PrintLine(const std::string& line) {
    const std::string out = line + "\n";
    return WriteAll(stdout, out.data(), out.size());
}

int Run(const tracescope::Options& options) {
    tracescope::PrepareProcess();
    std::FILE* raw = nullptr;
    if (!options.rawPath.empty()) {
        raw = std::fopen(options.rawPath.c_str(), "ab");
        if (raw == nullptr) {
            std::fprintf(stderr, "TraceScope: cannot open %s for appending\n",
                         options.rawPath.c_str());
            return 1;
        }
    }
    std::string where;
    std::string error;
    tracescope::Mailslot* slot = tracescope::CreateOwnedMailslot("TraceScope", where, error);
    if (slot == nullptr) {
        std::fprintf(stderr, "TraceScope: %s\n", error.c_str());
        if (raw != nullptr) std::fclose(raw);
        return 1;
    }
    int status = 0;
    if (!PrintLine("ready " + where)) status = 1;
    std::vector<uint8_t> buffer(65536);
    int64_t shown = 0;
    while (status == 0 && (options.count == 0 || shown < options.count)) {
        size_t length = 0;
        const int got = tracescope::ReceiveMessage(slot, buffer, length, error);
        if (got == 0) break;
        if (got < 0) {
            std::fprintf(stderr, "TraceScope: %s\n", error.c_str());
            status = 1;
            break;
        }
        tracescope::Record record;
        if (!tracescope::DecodeRecord(buffer.data(), length, record)) {
            std::fprintf(stderr, "TraceScope: skipped a message of %zu bytes (a record has %zu)\n",
                         length, tracescope::kRecordSize);
            continue;
        }
        if (raw != nullptr && !WriteAll(raw, buffer.data(), length)) {
            std::fprintf(stderr, "TraceScope: cannot write to %s\n", options.rawPath.c_str());
            status = 1;
            break;
        }
        tracescope::CivilTime shownTime;
        if (options.utc || !tracescope::LocalCivilTime(record.timeStamp, shownTime)) {
            shownTime = tracescope::UtcCivilTime(record.timeStamp);
        }
        if (!PrintLine(tracescope::FormatRecordLine(record, shownTime))) {
            status = 1;  // whoever read our output is gone
            break;
        }
        ++shown;
    }
    tracescope::CloseOwnedMailslot(slot);
    if (raw != nullptr && std::fclose(raw) != 0) {
        std::fprintf(stderr, "TraceScope: cannot write to %s\n", options.rawPath.c_str());
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tracescope::Options options;
    std::string error;
    if (tracescope::ParseOptions(args, options, error) != 0) {
        std::fprintf(stderr, "TraceScope: %s\n%s", error.c_str(), tracescope::UsageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(tracescope::UsageText().c_str(), stdout);
        return 0;
    }
    return Run(options);
}
