/*
 * Checks the text the station writes for machines and people: timestamps, JSON lines for errors,
 * records and listed loggers, and the key and message that describe how an update ended. JSON
 * lines are compared as whole strings, so key order and spacing are part of what is fixed here.
 * Messages are mostly looked up in the program's own string table, which lets their wording change
 * without touching these tests.
 */
#include "station/record.h"

#include <gtest/gtest.h>

#include <string>

#include "res/resource.h"
#include "res/string_table.h"

namespace {

TEST(RecordTest, Iso8601) {
    struct Case {
        int64_t seconds;
        const char* text;
    };
    // The values sit on calendar edges: 951782400 is the leap day of 2000, and 4102444800 falls in
    // 2100, which has none. -1 needs rounding down to the day before: day -1, second 86399, not
    // day 0 with a negative time.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},          {951782400, "2000-02-29T00:00:00Z"},
        {1797595199, "2026-12-18T11:59:59Z"}, {-1, "1969-12-31T23:59:59Z"},
        {4102444800, "2100-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(station::Iso8601(c.seconds), c.text) << c.seconds;
}

TEST(RecordTest, ErrorLineEscapesAndReplacesWhatIsNotUtf8) {
    struct Case {
        std::string in;
        std::string out;
    };
    // C0 and the bytes of a surrogate can start no valid sequence, so each byte gets its own
    // U+FFFD. E6 88 is a proper start of a three-byte character, so the two together get one, and
    // the space after them is kept.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab\x01", "\"line\\nfeed\\ttab\\u0001\""},
        {"成功", "\"成功\""},
        {std::string("bad\xff"), "\"bad\xEF\xBF\xBD\""},
        {std::string("\xC0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong NUL
        {std::string("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {std::string("cut\xE6\x88"), "\"cut\xEF\xBF\xBD\""},  // one sequence cut short
        {std::string("\xE6\x88 x"), "\"\xEF\xBF\xBD x\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(station::ErrorJsonLine("results-not-written", c.in),
                  "{\"error\":\"results-not-written\",\"message\":" + c.out + "}")
            << c.in;
    }
}

TEST(RecordTest, LineHasEveryKeyInOrderAndNullTrace) {
    station::LoggerRecord r;
    r.startSeconds = 1797595199;
    // 12 seconds after the start, which carries the time over noon: 11:59:59 becomes 12:00:11. ms
    // is printed as it was set and not worked out from these two.
    r.endSeconds = 1797595211;
    r.port = "P3";
    r.device = "/run/hxlinkkit/{X}/a";
    r.flavour = 2;
    r.model = 27;
    r.code = -104;
    r.key = "recording";
    r.message = "記録中";
    r.blocks = 5;
    r.total = 9;
    r.ms = 12345;
    r.sha256 = "ab";
    r.version = "1.02";
    EXPECT_EQ(
        station::ToJsonLine(r),
        "{\"start\":\"2026-12-18T11:59:59Z\",\"end\":\"2026-12-18T12:00:11Z\",\"port\":\"P3\","
        "\"device\":\"/run/hxlinkkit/{X}/a\",\"flavour\":2,\"model\":27,\"code\":-104,"
        "\"key\":\"recording\",\"message\":\"記録中\",\"blocks\":5,\"total\":9,"
        "\"ms\":12345,\"sha256\":\"ab\",\"version\":\"1.02\",\"trace\":null}");
    r.trace = "t.trace";
    // The pattern ends in the closing brace, so this also checks that trace is the last key, now a
    // quoted string instead of null.
    const std::string line = station::ToJsonLine(r);
    EXPECT_NE(line.find(",\"trace\":\"t.trace\"}"), std::string::npos) << line;
}

TEST(RecordTest, ListedLoggerLineHasItsKeysInOrderAndNullWithoutAnAnswer) {
    EXPECT_EQ(station::ListedJsonLine("P2", "/d/{X}/b", 1, 30u, false),
              "{\"port\":\"P2\",\"device\":\"/d/{X}/b\",\"flavour\":1,\"model\":30,"
              "\"target\":false}");
    // A logger that did not answer has no model number: the key stays in the line with null, so
    // readers find the same keys either way.
    EXPECT_EQ(station::ListedJsonLine("P6", "/d/{X}/f", 2, std::nullopt, false),
              "{\"port\":\"P6\",\"device\":\"/d/{X}/f\",\"flavour\":2,\"model\":null,"
              "\"target\":false}");
}

// Reads the same table as the code under test and converts it from UTF-16, as the messages are
// UTF-8.
std::string TextOf(int id) {
    return hx::Utf16ToUtf8(hx::TableString(id));
}

// Which end a record names: success wins over the port being empty, removal over the cause.
TEST(RecordTest, KeyAndTextOfEachEnd) {
    using F = hx::Failure;
    // restarted matters only when the update itself succeeded: kNone with code 0 then gives
    // "restart-not-sent". With a failure, removed decides: kCommandNotSent is "command-not-sent"
    // while the port is occupied and "removed" once it is empty.
    const struct {
        F failure;
        int32_t code;
        bool removed;
        bool restarted;
        std::string key;
        std::string message;
    } cases[] = {
        {F::kNone, 0, false, true, "updated", TextOf(IDS_UPDATE_SUCCEEDED)},
        {F::kNone, 0, true, true, "updated", TextOf(IDS_UPDATE_SUCCEEDED)},
        {F::kNone, 0, false, false, "restart-not-sent", TextOf(IDS_RESTART_NOT_SENT)},
        {F::kNone, 0, true, false, "restart-not-sent", TextOf(IDS_RESTART_NOT_SENT)},
        {F::kOpenFailed, -1, false, true, "open-failed", TextOf(IDS_USB_OPEN_ERROR)},
        {F::kCommandNotSent, -1, false, true, "command-not-sent", TextOf(IDS_ERR_HEADER_SEND)},
        {F::kImageUnreadable, -2, false, true, "image-unreadable", TextOf(IDS_FIRMWARE_UNREADABLE)},
        {F::kImageDamaged, -2, false, true, "refused", TextOf(IDS_IMAGE_DAMAGED)},
        {F::kBlockNotSent, -2, false, true, "block-not-sent", TextOf(IDS_ERR_FIRMWARE_SEND)},
        {F::kRecording, -104, false, true, "recording", TextOf(IDS_ERR_RECORDING)},
        {F::kNoAnswer, -3, true, true, "removed", TextOf(IDS_STATION_REMOVED)},
        {F::kCommandNotSent, -1, true, false, "removed", TextOf(IDS_STATION_REMOVED)},
        // A code without its cause: the failure text with the code filled in.
        {F::kNone, -77, false, true, "failed", "アップデート失敗(code=-77)"},
    };
    for (const auto& c : cases) {
        hx::UpdateOutcome outcome;
        outcome.failure = c.failure;
        outcome.result = c.code;
        const station::ResultText got = station::DescribeResult(outcome, c.removed, c.restarted);
        EXPECT_EQ(got.key, c.key) << c.code << " removed " << c.removed;
        EXPECT_EQ(got.message, c.message) << c.code << " removed " << c.removed;
        // A string missing from the table could make both sides of the comparison above empty and
        // equal, so the message is checked for text as well.
        EXPECT_FALSE(got.message.empty()) << c.key;
    }
}

}  // namespace
