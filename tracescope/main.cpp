// TraceScope: owns the updater's trace mailslot and prints each record as one line.
//
// Records arrive in bursts (a frame dump is five records in a row) and a sender never waits: a
// record that finds the queue of the mailslot full is lost. So one thread does nothing but take
// messages off the mailslot into memory, and the main thread prints them at its own pace.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "res/hx_version.h"
#include "tracescope/mailslot.h"
#include "tracescope/options.h"
#include "tracescope/output.h"
#include "tracescope/record.h"

namespace {

// Beyond this many unprinted messages (a stalled output), new ones are counted, not kept.
constexpr size_t kMaxQueued = 1 << 16;

struct Message {
    std::vector<uint8_t> bytes;
    size_t length = 0;  // as received; more than bytes.size() when it was cut
};

struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Message> messages;
    bool ended = false;
    bool failed = false;
    std::string error;
    uint64_t overflow = 0;
};

void ReceiveLoop(tracescope::Mailslot* slot, Inbox& inbox) {
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        size_t length = 0;
        std::string error;
        const int got = tracescope::ReceiveMessage(slot, buffer, length, error);
        std::lock_guard<std::mutex> lock(inbox.mutex);
        if (got <= 0) {
            inbox.ended = true;
            inbox.failed = got < 0;
            inbox.error = error;
            inbox.changed.notify_one();
            return;
        }
        if (inbox.messages.size() >= kMaxQueued) {
            ++inbox.overflow;
            continue;
        }
        Message m;
        m.bytes.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(length, buffer.size())));
        m.length = length;
        inbox.messages.push_back(std::move(m));
        inbox.changed.notify_one();
    }
}

bool WriteAll(std::FILE* f, const void* data, size_t size) {
    return std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
}

bool PrintLine(const std::string& line) {
    return tracescope::WriteText(tracescope::Stream::Out, line + "\n");
}

// A message on standard error. Texts from outside (paths, arguments) are made printable first.
void Complain(const std::string& text) {
    tracescope::WriteText(tracescope::Stream::Err, "TraceScope: " + text + "\n");
}

std::string Shown(const std::string& outside) {
    return tracescope::PrintableBytes(outside);
}

// Shows one message; false when the output failed (status set).
bool Show(const Message& m, const tracescope::Options& options, std::FILE* raw, int& status) {
    hx::TraceRecord record;
    if (!hx::DecodeTraceRecord(m.bytes.data(), m.length, record)) {
        Complain("skipped a message of " + std::to_string(m.length) + " bytes (a record has " +
                 std::to_string(hx::kTraceRecordSize) + ")");
        return true;
    }
    if (raw != nullptr && !WriteAll(raw, m.bytes.data(), m.bytes.size())) {
        Complain("cannot write to " + Shown(options.rawPath));
        status = 1;
        return false;
    }
    tracescope::CivilTime shownTime;
    if (options.utc || !tracescope::LocalCivilTime(record.timeStamp, shownTime)) {
        shownTime = tracescope::UtcCivilTime(record.timeStamp);
    }
    if (!PrintLine(tracescope::FormatRecordLine(record, shownTime))) {
        status = 1;  // whoever read our output is gone
        return false;
    }
    return true;
}

int Run(const tracescope::Options& options) {
    tracescope::PrepareProcess();
    std::FILE* raw = nullptr;
    if (!options.rawPath.empty()) {
        raw = std::fopen(options.rawPath.c_str(), "ab");
        if (raw == nullptr) {
            Complain("cannot open " + Shown(options.rawPath) + " for appending");
            return 1;
        }
    }
    std::string where;
    std::string error;
    tracescope::Mailslot* slot = tracescope::CreateOwnedMailslot("TraceScope", where, error);
    if (slot == nullptr) {
        Complain(Shown(error));
        if (raw != nullptr) std::fclose(raw);
        return 1;
    }

    Inbox inbox;
    std::thread receiver(ReceiveLoop, slot, std::ref(inbox));
    int status = PrintLine("ready " + Shown(where)) ? 0 : 1;
    int64_t shown = 0;
    uint64_t overflowReported = 0;
    while (status == 0 && (options.count == 0 || shown < options.count)) {
        Message m;
        {
            std::unique_lock<std::mutex> lock(inbox.mutex);
            inbox.changed.wait(lock, [&] { return !inbox.messages.empty() || inbox.ended; });
            if (inbox.overflow != overflowReported) {
                Complain(std::to_string(inbox.overflow - overflowReported) +
                         " records lost while the output was stalled");
                overflowReported = inbox.overflow;
            }
            if (inbox.messages.empty()) {  // ended, and everything received is shown
                if (inbox.failed) {
                    Complain(Shown(inbox.error));
                    status = 1;
                }
                break;
            }
            m = std::move(inbox.messages.front());
            inbox.messages.pop_front();
        }
        const bool isRecord = m.length == hx::kTraceRecordSize;
        if (!Show(m, options, raw, status)) break;
        if (isRecord) ++shown;
    }
    tracescope::RequestStop(slot);
    receiver.join();
    tracescope::CloseOwnedMailslot(slot);
    if (raw != nullptr && std::fclose(raw) != 0) {
        Complain("cannot write to " + Shown(options.rawPath));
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
        Complain(Shown(error));
        tracescope::WriteText(tracescope::Stream::Err, tracescope::UsageText());
        return 2;
    }
    if (options.help) {
        return tracescope::WriteText(tracescope::Stream::Out, tracescope::UsageText()) ? 0 : 1;
    }
    if (options.version) {
        return tracescope::WriteText(tracescope::Stream::Out, "TraceScope " HX_VERSION_TEXT "\n")
                   ? 0
                   : 1;
    }
    return Run(options);
}
