#include "engine/failures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "res/resource.h"
#include "res/string_table.h"

namespace {

using hx::Failure;
using hx::FailureEntry;
using hx::FailureShown;

// The station's records and scripts read the keys, users report the codes: a change to either
// must not pass unnoticed.
TEST(Failures, KeepTheirKeysCodesAndTexts) {
    const struct {
        Failure failure;
        int32_t code;  // 1: none of its own
        int textId;
        const char* key;
    } rows[] = {
        {Failure::kNone, 0, IDS_UPDATE_SUCCEEDED, "updated"},
        {Failure::kRestartNotSent, 0, IDS_RESTART_NOT_SENT, "restart-not-sent"},
        {Failure::kOpenFailed, -1, IDS_USB_OPEN_ERROR, "open-failed"},
        {Failure::kImageUnreadable, -2, IDS_FIRMWARE_UNREADABLE, "image-unreadable"},
        {Failure::kImageDamaged, -2, IDS_IMAGE_DAMAGED, "refused"},
        {Failure::kCommandNotSent, -1, IDS_ERR_HEADER_SEND, "command-not-sent"},
        {Failure::kBlockNotSent, -2, IDS_ERR_FIRMWARE_SEND, "block-not-sent"},
        {Failure::kNoAnswer, -3, IDS_ERR_RECEIVE, "no-answer"},
        {Failure::kErrorCode, -4, IDS_ERR_CODE_RECEIVED, "error-code"},
        {Failure::kNumberMismatch, -101, IDS_ERR_DATA_MNG_NO, "number-mismatch"},
        {Failure::kSizeError, -102, IDS_ERR_RECEIVE_SIZE, "size-error"},
        {Failure::kCommandTypeError, -103, IDS_ERR_COMMAND_TYPE, "command-type-error"},
        {Failure::kRecording, -104, IDS_ERR_RECORDING, "recording"},
        {Failure::kNotAccepted, -105, IDS_ERR_NOT_ACCEPTED, "not-accepted"},
        {Failure::kStatusUnknown, -106, IDS_ERR_STATUS_UNKNOWN, "status-unknown"},
        {Failure::kWorkerNotStarted, -200, IDS_NO_THREAD, "worker-not-started"},
        {Failure::kRemoved, 1, IDS_STATION_REMOVED, "removed"},
        {Failure::kUnknown, 1, IDS_UPDATE_FAILED, "failed"},
    };
    ASSERT_EQ(std::size(rows), hx::Failures().size());
    for (const auto& r : rows) {
        const FailureEntry& e = hx::FailureInfo(r.failure);
        SCOPED_TRACE(r.key);
        EXPECT_EQ(e.failure, r.failure);
        EXPECT_EQ(e.code.value_or(1), r.code);
        EXPECT_EQ(e.textId, r.textId);
        EXPECT_STREQ(e.key, r.key);
    }
}

TEST(Failures, EachIsToldApart) {
    std::set<std::string> keys;
    std::set<std::string> meanings;
    std::set<int32_t> tracedCodes;
    for (const FailureEntry& e : hx::Failures()) {
        SCOPED_TRACE(e.key);
        EXPECT_TRUE(keys.insert(e.key).second) << "key given twice";
        EXPECT_TRUE(meanings.insert(e.meaning).second) << "meaning given twice";
        EXPECT_FALSE(hx::TableString(e.textId).empty()) << "no text " << e.textId;
        // What the engine and the dialog report carries its code; only the station's own
        // entries keep the code of the failure they stand over.
        EXPECT_EQ(e.code.has_value(), e.shown != FailureShown::kRecord);
        if (e.shown == FailureShown::kResult) {
            EXPECT_EQ(e.code.value_or(1), hx::transfer::kOk);
        }
        if (e.shown == FailureShown::kWarning || e.shown == FailureShown::kTrace) {
            EXPECT_LT(e.code.value_or(0), 0);
        }
        // The viewer names a traced failure by its code after the block: one cause per code.
        if (e.shown == FailureShown::kTrace) {
            EXPECT_TRUE(tracedCodes.insert(*e.code).second) << *e.code;
        }
    }
}

TEST(Failures, TraceTextNamesItsFailure) {
    for (const FailureEntry& e : hx::Failures()) {
        const FailureEntry* found = hx::FailureOfTraceText(hx::TableString(e.textId));
        if (e.shown == FailureShown::kTrace) {
            ASSERT_NE(found, nullptr) << e.key;
            EXPECT_EQ(found->failure, e.failure) << e.key;
        } else {
            // A warning's text in a trace is no block's result.
            EXPECT_EQ(found, nullptr) << e.key;
        }
    }
    EXPECT_EQ(hx::FailureOfTraceText(hx::TableString(IDS_ERR_RECORDING))->code, -104);
    EXPECT_EQ(hx::FailureOfTraceText(u"記録中(i=3)"), nullptr);  // the text alone names it
    EXPECT_EQ(hx::FailureOfTraceText(u"USB Open"), nullptr);
    EXPECT_EQ(hx::FailureOfTraceText(u""), nullptr);
}

#ifdef HX_RESULT_DOCS_README
// The codes a failed update can show, each once, in order.
std::vector<int32_t> ShownCodes() {
    std::set<int32_t> codes;
    for (const FailureEntry& e : hx::Failures()) {
        if (e.code && *e.code < 0) codes.insert(*e.code);
    }
    return {codes.begin(), codes.end()};
}

// The number at the start of text ("-104 ..."), or 0.
int32_t LeadingCode(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '-') return 0;
    int32_t n = 0;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + (text[i] - '0');
    return -n;
}

// The README's table of result codes: the rows "| -N | ..." of its section.
std::vector<int32_t> ReadmeCodes(const char* path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<int32_t> codes;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## When an update fails: the result codes";
        if (inSection && line.rfind("| ", 0) == 0) {
            if (const int32_t code = LeadingCode(line.substr(2)); code != 0) codes.push_back(code);
        }
    }
    return codes;
}

// The user kit's Readme: the lines "  code=-N ..." of its list.
std::vector<int32_t> UserReadmeCodes(const char* path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<int32_t> codes;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, 5, "code=") != 0) continue;
        if (const int32_t code = LeadingCode(line.substr(at + 5)); code != 0) codes.push_back(code);
    }
    return codes;
}

// The documents explain the codes in words of their own; each lists every code once, no other.
TEST(Failures, DocumentsListEveryCodeOnce) {
    const std::vector<int32_t> expected = ShownCodes();
    std::vector<int32_t> readme = ReadmeCodes(HX_RESULT_DOCS_README);
    std::vector<int32_t> user = UserReadmeCodes(HX_RESULT_DOCS_USER_README);
    std::sort(readme.begin(), readme.end());
    std::sort(user.begin(), user.end());
    EXPECT_EQ(readme, expected) << HX_RESULT_DOCS_README;
    EXPECT_EQ(user, expected) << HX_RESULT_DOCS_USER_README;
}

// The README's account of the station's records names every key a record can carry.
TEST(Failures, ReadmeNamesEveryRecordKey) {
    std::ifstream in(HX_RESULT_DOCS_README);
    ASSERT_TRUE(in) << HX_RESULT_DOCS_README;
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const FailureEntry& e : hx::Failures()) {
        EXPECT_NE(readme.find("`" + std::string(e.key) + "`"), std::string::npos) << e.key;
    }
}
#endif

}  // namespace
