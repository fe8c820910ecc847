// What came of the loggers: each one's result record, the station's JSON lines (records, error
// objects, the list's loggers), and the counts of a round and of the run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/update.h"

namespace station {

struct LoggerRecord {
    int64_t startSeconds = 0;  // calendar time, seconds since 1970 UTC
    int64_t endSeconds = 0;
    std::string port;    // the port's label for the run ("P3")
    std::string device;  // device path (UTF-8 where it is)
    int flavour = 0;     // 1 or 2
    int model = 0;
    int code = 0;         // the engine's result, 0 success
    std::string key;      // stable English word for the result
    std::string message;  // the string table's text (UTF-8)
    int blocks = 0;       // blocks sent and acknowledged
    int total = 0;
    int64_t ms = 0;  // duration on the monotonic clock
    std::string sha256;
    std::string version;
    std::optional<std::string> trace;  // trace file name, or null
};

// What a record says of the end of its update, from the table of failures: the stable English
// key and the string table's text (UTF-8).
struct ResultText {
    const char* key;
    std::string message;
};
// outcome: the update's; removed: the logger was gone from its port when its update failed;
// restarted: the restart command of a successful update went out.
ResultText DescribeResult(const hx::UpdateOutcome& outcome, bool removed, bool restarted);

// "2026-12-18T10:55:55Z".
std::string Iso8601(int64_t seconds);
// The JSON lines are compact, without a line end, their keys in their documented order, and
// bytes that are not UTF-8 become U+FFFD: a line never fails to be written.
// One logger's record.
std::string ToJsonLine(const LoggerRecord& r);
// What kept the station from its work: {error, message}; error is a stable English word.
std::string ErrorJsonLine(const std::string& error, const std::string& message);
// One logger of --list: {port, device, flavour, model, target}; model is null without an answer.
std::string ListedJsonLine(const std::string& port, const std::string& device, int flavour,
                           std::optional<uint32_t> model, bool target);

// What a round and the run did, counted once per logger: updated, failed, passed over (seen but
// not written: another model or driver, no usable answer, updated before, beyond the table), and
// the failed ports with their codes and messages.
//
// A logger is known by its port: from the first look that finds the port occupied until the
// station takes it as gone for good (Gone: seen empty, and not a logger dropping off for its
// restart). Within that time every round's result belongs to the same logger, and the latest one
// counts, but passing a logger over never hides what a round did to it before.
enum class Outcome { Updated, Failed, PassedOver };

struct Failure {
    std::string label;  // the port's label
    int code = 0;
    std::string key;
    std::string message;
};

struct Counts {
    int updated = 0;
    int failed = 0;
    int passedOver = 0;
    std::vector<Failure> failures;  // in label order (P2 before P10)
};

class Tally {
  public:
    // A round's result for the logger at port (labelled label); code, key and message for Failed.
    void Note(const std::string& port, const std::string& label, Outcome outcome,
              const Failure& failure = {});
    // The logger at port has gone: whoever is there next is another logger.
    void Gone(const std::string& port);
    // The ports whose loggers have not gone.
    std::vector<std::string> Holding() const;
    // Every logger of the run, each once, by its latest result.
    Counts Run() const;

  private:
    struct Entry {
        std::string label;
        Outcome outcome;
        Failure failure;
    };
    std::map<std::string, Entry> current_;  // by port: the loggers still there
    std::vector<Entry> gone_;
};

// One round's results, each logger once.
class RoundTally {
  public:
    void Note(const std::string& label, Outcome outcome, const Failure& failure = {});
    Counts Round() const;

  private:
    std::map<std::string, std::pair<Outcome, Failure>> entries_;
};

// true when label a comes before label b ("P2" before "P10").
bool LabelBefore(const std::string& a, const std::string& b);

}  // namespace station
