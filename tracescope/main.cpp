// TraceScope: owns the updater's trace mailslot and shows each record, or shows saved traces.
//
// Records arrive in bursts (a frame dump is five records in a row) and a sender never waits: a
// record that finds the queue of the mailslot full is lost. So one thread does nothing but take
// messages off the mailslot, append them to the raw file, and queue them in memory; the main
// thread prints them at its own pace. Only the screen can fall behind: the raw file gets every
// record.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/support_bundle.h"
#include "res/hx_version.h"
#include "tracescope/cli.h"
#include "tracescope/files.h"
#include "tracescope/mailslot.h"
#include "tracescope/options.h"
#include "tracescope/output.h"
#include "tracescope/record.h"
#include "tracescope/view.h"

namespace {

using tracescope::Complain;
using tracescope::PrintLines;
using tracescope::Shown;

// The largest bundle shown (one made by --bundle stays well within it).
constexpr size_t kMaxBundleBytes = size_t{64} << 20;

// Beyond this many unprinted messages (a stalled output), new ones are counted, not kept.
constexpr size_t kMaxQueued = 1 << 16;
// Records read from a file at a time.
constexpr size_t kChunkRecords = 512;

// Writes the report page; false (named) when it cannot.
bool WriteReport(const std::string& path, const std::vector<tracescope::UpdateSummary>& updates,
                 const std::string& source);

struct Message {
    std::vector<uint8_t> bytes;
    size_t length = 0;  // as received; more than bytes.size() when it was cut
    int64_t ms = -1;    // arrival, ms since 1970
};

// Shared by the receiving thread and the main thread; mutex guards every field until the receiver
// has been joined. ended is set once, as the receiver's last act, and messages may still be queued
// then. failed and error tell why it ended. overflow only grows, so the reader keeps its own count
// of what it has reported.
struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Message> messages;
    bool ended = false;
    bool failed = false;
    std::string error;
    uint64_t overflow = 0;
};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The raw recording: the records in FILE, their arrival times (8 bytes each, little-endian ms
// since 1970) in FILE.times.
struct RawOutput {
    std::string path;
    tracescope::OutputFile* records = nullptr;
    tracescope::OutputFile* times = nullptr;
};

// Writes the record, then its time with the lowest byte first: 1000 ms is stored as E8 03 and six
// zero bytes. One time for each record in the same order is what lets OpenTimes and NextTime pair
// them again.
bool AppendRaw(RawOutput& raw, const Message& m, std::string& error) {
    uint8_t stamp[8];
    for (int i = 0; i < 8; ++i)
        stamp[i] = static_cast<uint8_t>(static_cast<uint64_t>(m.ms) >> (8 * i));
    return tracescope::WriteOutput(raw.records, m.bytes.data(), m.bytes.size(), error) &&
           tracescope::WriteOutput(raw.times, stamp, sizeof stamp, error);
}

// Runs on its own thread until a stop request, a mailslot failure or a failed raw write, and sets
// ended before each return so that Live does not wait forever. slot, inbox and raw belong to Live
// and must outlive the thread.
void ReceiveLoop(tracescope::Mailslot* slot, Inbox& inbox, RawOutput* raw) {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        size_t length = 0;
        std::string error;
        const int got = tracescope::ReceiveMessage(slot, buffer, length, error);
        Message m;
        if (got > 0) {
            // length is the message's full size and may exceed the buffer; without the minimum the
            // copy would run past its end. m.length keeps the full size, so a cut message can
            // still be told from a whole one.
            m.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(
                                                                std::min(length, buffer.size())));
            m.length = length;
            // The time is taken before the raw write, so a slow disk does not make the record look
            // later than it was.
            m.ms = NowMs();
        }
        // Into the file first, whatever the screen's queue holds.
        if (got > 0 && raw != nullptr && length == hx::kTraceRecordSize &&
            !AppendRaw(*raw, m, error)) {
            // A recording with a gap is not carried on: the first failed write ends receiving.
            // Messages queued earlier are still shown before Live reports the error.
            error = "cannot write to " + Shown(raw->path) + ": " + error;
            std::lock_guard<std::mutex> lock(inbox.mutex);
            inbox.ended = inbox.failed = true;
            inbox.error = error;
            inbox.changed.notify_one();
            return;
        }
        // The lock is taken only after receiving and writing to the file, so neither holds up the
        // main thread while it fetches messages.
        std::lock_guard<std::mutex> lock(inbox.mutex);
        if (got <= 0) {
            inbox.ended = true;
            // Zero is a stop request and ends without an error; a negative result is a failed
            // mailslot.
            inbox.failed = got < 0;
            inbox.error = Shown(error);
            inbox.changed.notify_one();
            return;
        }
        // With 65536 messages waiting, a new one is only counted. No wake-up is needed, since the
        // queue is not empty and the main thread has work already.
        if (inbox.messages.size() >= kMaxQueued) {
            ++inbox.overflow;
            continue;
        }
        inbox.messages.push_back(std::move(m));
        inbox.changed.notify_one();
    }
}

// Shows one message; false when the output failed (status set).
bool Show(const Message& m, tracescope::TraceView& view, int& status) {
    hx::TraceRecord record;
    // A message the decoder refuses is named on standard error and otherwise passed over;
    // returning true keeps the loop in Live running.
    if (!hx::DecodeTraceRecord(m.bytes.data(), m.length, record)) {
        Complain("skipped a message of " + std::to_string(m.length) + " bytes (a record has " +
                 std::to_string(hx::kTraceRecordSize) + ")");
        return true;
    }
    std::vector<std::string> lines;
    view.Record(record, m.ms, &lines);
    if (!PrintLines(lines)) {
        status = 1;  // whoever read our output is gone
        return false;
    }
    return true;
}

void CloseRaw(RawOutput& raw, int& status) {
    std::string error;
    // Both files are closed even if the first fails, and the pointers are cleared so that a second
    // call does nothing. status is only ever raised to 1, so an earlier failure is kept.
    for (tracescope::OutputFile* f : {raw.records, raw.times}) {
        if (f != nullptr && !tracescope::CloseOutputFile(f, error)) {
            Complain("cannot write to " + Shown(raw.path) + ": " + error);
            status = 1;
        }
    }
    raw.records = raw.times = nullptr;
}

// Opens the raw files, tries the report, then creates the mailslot and starts the receiver, so
// that everything meant to keep records is ready before the first can arrive. Each failure on the
// way closes what was opened before it and returns 1. The trial report is a page without updates,
// replaced at the end.
int Live(const tracescope::Options& options) {
    RawOutput raw;
    std::string error;
    if (!options.rawPath.empty()) {
        raw.path = options.rawPath;
        raw.records = tracescope::OpenAppendFile(options.rawPath, error);
        if (raw.records == nullptr) {
            Complain("cannot open " + Shown(options.rawPath) + " for appending: " + error);
            return 1;
        }
        raw.times = tracescope::OpenAppendFile(options.rawPath + ".times", error);
        if (raw.times == nullptr) {
            Complain("cannot open " + Shown(options.rawPath + ".times") +
                     " for appending: " + error);
            // The result is 1 already, so a failure while closing changes nothing; the same holds
            // for the other early returns.
            int ignored = 0;
            CloseRaw(raw, ignored);
            return 1;
        }
    }
    // A report that cannot be written is told before anything is received.
    if (!options.reportPath.empty() && !WriteReport(options.reportPath, {}, "the mailslot")) {
        int ignored = 0;
        CloseRaw(raw, ignored);
        return 1;
    }
    std::string where;
    tracescope::Mailslot* slot = tracescope::CreateOwnedMailslot("TraceScope", where, error);
    if (slot == nullptr) {
        Complain(Shown(error));
        int ignored = 0;
        CloseRaw(raw, ignored);
        return 1;
    }

    Inbox inbox;
    std::thread receiver;
    try {
        // std::ref is needed because a thread copies its arguments, and an Inbox with its mutex
        // cannot be copied. A null raw pointer tells the loop that no recording was asked for.
        receiver = std::thread(ReceiveLoop, slot, std::ref(inbox),
                               raw.records != nullptr ? &raw : nullptr);
    } catch (const std::system_error& e) {
        Complain(std::string("cannot start the receiving thread: ") + e.what());
        tracescope::CloseOwnedMailslot(slot);
        int ignored = 0;
        CloseRaw(raw, ignored);
        return 1;
    }
    tracescope::TraceView view(options.plain, options.utc, tracescope::LocalCivilTime);
    if (!options.reportPath.empty()) view.KeepSummaries();
    // Printed only once the mailslot exists and the receiver has started, so a program waiting for
    // this line can begin to send. If it cannot be printed, the loop is skipped but the shutdown
    // below still runs.
    int status =
        tracescope::WriteText(tracescope::Stream::Out, "ready " + Shown(where) + "\n") ? 0 : 1;
    int64_t shown = 0;
    uint64_t overflowReported = 0;
    // A count of 0 sets no limit.
    while (status == 0 && (options.count == 0 || shown < options.count)) {
        Message m;
        {
            std::unique_lock<std::mutex> lock(inbox.mutex);
            // The condition is tested before waiting and after each wake-up, so a message queued
            // before this point is not missed and a wake-up without cause does no harm.
            inbox.changed.wait(lock, [&] { return !inbox.messages.empty() || inbox.ended; });
            // Only the growth since the last report is told: with 5 reported and 12 counted, the
            // message says 7.
            if (inbox.overflow != overflowReported) {
                Complain(std::to_string(inbox.overflow - overflowReported) +
                         " records not shown while the output was stalled" +
                         (raw.records != nullptr ? " (the raw file has them)" : ""));
                overflowReported = inbox.overflow;
            }
            if (inbox.messages.empty()) {  // ended, and everything received is shown
                if (inbox.failed) {
                    Complain(inbox.error);
                    status = 1;
                }
                break;
            }
            // Taken out under the lock but shown after it is released, so a slow output does not
            // keep the receiver from queueing more.
            m = std::move(inbox.messages.front());
            inbox.messages.pop_front();
        }
        // Only messages of record size count towards options.count; skipped ones do not use it up.
        const bool isRecord = m.length == hx::kTraceRecordSize;
        if (!Show(m, view, status)) break;
        if (isRecord) ++shown;
    }
    // The order matters: the stop request wakes a receiver that may be waiting, the join makes
    // sure it has left the mailslot, and only then is the mailslot given up. After the join the
    // inbox can be read without its lock.
    tracescope::RequestStop(slot);
    receiver.join();
    tracescope::CloseOwnedMailslot(slot);
    // Catches messages dropped after the loop last looked, for example when it ended on
    // options.count or on a failed output.
    if (inbox.overflow != overflowReported) {
        Complain(std::to_string(inbox.overflow - overflowReported) +
                 " records not shown while the output was stalled" +
                 (raw.records != nullptr ? " (the raw file has them)" : ""));
    }
    // The closing lines are left out once something has failed, but the report below is written
    // either way from what was received.
    if (status == 0) {
        std::vector<std::string> lines;
        view.Finish(&lines);
        if (!PrintLines(lines)) status = 1;
    }
    if (!options.reportPath.empty() &&
        !WriteReport(options.reportPath, view.Summaries(), "the mailslot")) {
        status = 1;
    }
    // Closed only after the join, because the receiver writes to these files. A write error that
    // shows up on closing still turns the result into 1.
    CloseRaw(raw, status);
    return status;
}

// The arrival times kept beside a recording, when they fit it: one per record.
struct TimesBeside {
    tracescope::InputFile* file = nullptr;
    std::vector<uint8_t> buffer;
    size_t at = 0;
};

// The file must hold exactly 8 bytes per record: 3 records need 24. A missing or ill-fitting file
// gives no message, only a null file. The caller closes a file that is returned open.
TimesBeside OpenTimes(const std::string& path, int64_t records) {
    TimesBeside t;
    std::string error;
    t.file = tracescope::OpenInputFile(path + ".times", error);
    if (t.file != nullptr && tracescope::InputSize(t.file) != records * 8) {
        tracescope::CloseInputFile(t.file);
        t.file = nullptr;
    }
    return t;
}

// Each call moves on by one time, so it must be called exactly once for each record and in order;
// a skipped call would shift all later times.
int64_t NextTime(TimesBeside& t) {
    if (t.file == nullptr) return -1;
    if (t.at == t.buffer.size()) {
        t.buffer.resize(8 * kChunkRecords);
        std::string error;
        const int64_t n = tracescope::ReadInput(t.file, t.buffer.data(), t.buffer.size(), error);
        // A read that fails, ends or stops inside a time gives up the times for the rest of the
        // trace, since going on could pair bytes of different times. The file is closed here, and
        // the null pointer keeps the caller from closing it again.
        if (n <= 0 || n % 8 != 0) {
            tracescope::CloseInputFile(t.file);
            t.file = nullptr;
            return -1;
        }
        // Shrunk to what was read, so that at reaching the size means the buffer is used up.
        t.buffer.resize(static_cast<size_t>(n));
        t.at = 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(t.buffer[t.at + i]) << (8 * i);
    t.at += 8;
    const auto ms = static_cast<int64_t>(v);
    // Zero or a negative value is no usable time and becomes -1, the same mark as a missing file.
    return ms > 0 ? ms : -1;
}

// Shows one trace file; 0 when it was read whole and is a clean trace, 1 otherwise.
int ShowTrace(const std::string& path, const tracescope::Options& options, bool heading,
              std::vector<tracescope::UpdateSummary>* report) {
    std::string error;
    tracescope::InputFile* file = tracescope::OpenInputFile(path, error);
    if (file == nullptr) {
        Complain("cannot read " + Shown(path) + ": " + error);
        return 1;
    }
    const int64_t size = tracescope::InputSize(file);
    // The division rounds down, so a trace of 900 bytes counts as 3 records and can keep its times
    // although its end is cut off.
    TimesBeside times = OpenTimes(path, size / static_cast<int64_t>(hx::kTraceRecordSize));
    tracescope::TraceView view(options.plain, options.utc, tracescope::LocalCivilTime);
    if (report != nullptr) view.KeepSummaries();
    std::vector<std::string> lines;
    if (heading) lines.push_back("== " + Shown(path));
    std::vector<uint8_t> chunk(kChunkRecords * hx::kTraceRecordSize);
    size_t filled = 0;
    uint64_t total = 0;
    bool ok = PrintLines(lines);
    bool readFailed = false;
    bool first = true;
    while (ok) {
        const int64_t n =
            tracescope::ReadInput(file, chunk.data() + filled, chunk.size() - filled, error);
        // Only the first read is tested, since a bundle is known by its beginning. Both files are
        // closed and the path is read again whole, because a bundle is parsed in one piece and not
        // record by record.
        if (first && n > 0 && hx::LooksLikeBundle(chunk.data(), static_cast<size_t>(n))) {
            tracescope::CloseInputFile(file);
            if (times.file != nullptr) tracescope::CloseInputFile(times.file);
            std::string bytes;
            if (!tracescope::ReadWhole(path, kMaxBundleBytes, &bytes, error)) {
                Complain("cannot read " + Shown(path) + ": " + error);
                return 1;
            }
            return tracescope::ShowBundle(path, bytes, options, report);
        }
        if (first && !options.plain && times.file == nullptr) {
            lines.push_back("(no arrival times beside this trace: times are the records' seconds)");
        }
        first = false;
        if (n < 0) {
            Complain("cannot read " + Shown(path) + ": " + error);
            readFailed = true;
            break;
        }
        // The read went in behind the bytes left over from the last one, so filled covers both.
        filled += static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
        // Rounds down to whole records: 700 bytes give 592, two records, and 108 stay for the next
        // read.
        const size_t whole = n == 0 ? filled / hx::kTraceRecordSize * hx::kTraceRecordSize
                                    : filled - filled % hx::kTraceRecordSize;
        for (size_t at = 0; at < whole; at += hx::kTraceRecordSize) {
            hx::TraceRecord record;
            hx::DecodeTraceRecord(chunk.data() + at, hx::kTraceRecordSize, record);
            view.Record(record, NextTime(times), &lines);
        }
        // The start of an unfinished record moves to the front, where the next read completes it.
        // Less than one record stays, so there is room for the next read and a count of 0 can only
        // mean the end of the file.
        std::copy(chunk.begin() + static_cast<std::ptrdiff_t>(whole),
                  chunk.begin() + static_cast<std::ptrdiff_t>(filled), chunk.begin());
        filled -= whole;
        // Bytes still left at the end are a record that was cut off. The lines gathered in this
        // last round are printed together with those of Finish.
        if (n == 0) {
            if (filled != 0) view.Fault(hx::TraceCutOff(total), &lines);
            break;
        }
        ok = PrintLines(lines);
    }
    tracescope::CloseInputFile(file);
    if (times.file != nullptr) tracescope::CloseInputFile(times.file);
    // Nobody is reading the output any more, so the summaries are not passed on either.
    if (!ok) return 1;
    view.Finish(&lines);
    if (report != nullptr) {
        const size_t base = path.find_last_of("/\\");
        // Each summary is copied so that it can be labelled with the file's name without its
        // folder; the report may hold updates from several files. This happens even after a failed
        // read, for the part that was read.
        for (tracescope::UpdateSummary summary : view.Summaries()) {
            summary.source = base == std::string::npos ? path : path.substr(base + 1);
            report->push_back(std::move(summary));
        }
    }
    if (!PrintLines(lines)) return 1;
    if (readFailed) return 1;
    // A trace without updater records is refused, with the most fitting reason: a file of 100
    // bytes is called cut off, an empty one is said to hold no records, and the general reason
    // remains for whole records from other senders.
    if (view.UpdaterRecords() == 0) {
        std::string why =
            "no record in it was sent by KPKN-63Update: it is no trace of the updater";
        if (total == 0) why = "the file holds no trace records";
        if (total % hx::kTraceRecordSize != 0) why = hx::TraceCutOff(total);
        Complain(Shown(path) + ": " + why);
        return 1;
    }
    // Only the first fault is spelled out; with 3 faults the message ends in "(and 2 more)".
    if (view.Faults() != 0) {
        Complain(
            Shown(path) + ": " + view.FirstFault() +
            (view.Faults() > 1 ? " (and " + std::to_string(view.Faults() - 1) + " more)" : ""));
        return 1;
    }
    return 0;
}

// Replaces the whole page each time, which lets Live write a trial page at the start and the real
// one at the end.
bool WriteReport(const std::string& path, const std::vector<tracescope::UpdateSummary>& updates,
                 const std::string& source) {
    std::string error;
    if (tracescope::WriteWholeFile(path, tracescope::ReportHtml(updates, source), error)) {
        return true;
    }
    Complain("cannot write the report " + Shown(path) + ": " + error);
    return false;
}

// A file that fails does not stop the ones after it; status keeps the 1. The report names every
// file given, joined with commas, even one that could not be read.
int ShowFiles(const tracescope::Options& options) {
    int status = 0;
    std::vector<tracescope::UpdateSummary> report;
    std::string source;
    for (const std::string& path : options.files) {
        const size_t base = path.find_last_of("/\\");
        source += (source.empty() ? "" : ", ") +
                  (base == std::string::npos ? path : path.substr(base + 1));
        if (ShowTrace(path, options, options.files.size() > 1,
                      options.reportPath.empty() ? nullptr : &report) != 0) {
            status = 1;
        }
    }
    if (!options.reportPath.empty() && !WriteReport(options.reportPath, report, source)) {
        status = 1;
    }
    return status;
}

// The process is prepared first, so that stop requests are handled before Live creates the
// mailslot. The bundle path is tested before the files, because making a bundle also uses
// options.files, for its recording.
int Run(const tracescope::Options& options) {
    tracescope::PrepareProcess();
    if (!options.bundlePath.empty()) return tracescope::MakeBundle(options);
    if (!options.files.empty()) return ShowFiles(options);
    return Live(options);
}

}  // namespace

// Returns 2 for arguments that cannot be understood, with the usage text on standard error, and 1
// for other failures. Help that was asked for goes to standard output and comes before the version
// when both are given.
int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        tracescope::Options options;
        std::string error;
        if (tracescope::ParseOptions(args, options, error, tracescope::SlashHelp()) != 0) {
            Complain(Shown(error));
            tracescope::WriteText(tracescope::Stream::Err, tracescope::UsageText());
            return 2;
        }
        if (options.help) {
            return tracescope::WriteText(tracescope::Stream::Out, tracescope::UsageText()) ? 0 : 1;
        }
        if (options.version) {
            return tracescope::WriteText(tracescope::Stream::Out,
                                         "TraceScope " HX_VERSION_TEXT "\n")
                       ? 0
                       : 1;
        }
        return Run(options);
    } catch (const std::bad_alloc&) {
        // Under a tight memory limit: say so rather than abort.
        std::fputs("TraceScope: out of memory\n", stderr);
        return 1;
    }
}
