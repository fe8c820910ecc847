/*
 * Checks the string table and the UTF-8/UTF-16 conversions its texts pass through. The table tests
 * look up entries by id and search them for characters that a wrong encoding would lose. The
 * conversion tests cover valid text in both directions and malformed input. With HX_DIALOG_SCRIPT
 * defined, the link text in the dialog script is compared with its table entry, which needs both
 * the lookup and the conversion.
 */
#include "res/string_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "res/resource.h"

namespace {

TEST(StringTable, TextsKeepTheirFullWidthCharactersAndLineFeeds) {
    const std::u16string guide = hx::TableString(IDS_GUIDE);
    EXPECT_NE(guide.find(u'\uFF11'), std::u16string::npos);
    const std::u16string help = hx::TableString(IDS_RESET_HELP2);
    EXPECT_NE(help.find(u'\uFF08'), std::u16string::npos);
    EXPECT_NE(help.find(u'\uFF09'), std::u16string::npos);
    const std::u16string confirm = hx::TableString(IDS_CONFIRM_ERASE);
    // Compares positions: a line feed earlier in the text would make the first search stop sooner
    // and fail.
    EXPECT_EQ(confirm.find(u'\n'), confirm.find(u"\nよろしいですか?"));
    EXPECT_EQ(hx::TableString(IDS_UPDATE_FAILED), u"アップデート失敗(code=%d)");
    // An id without an entry gives an empty text, not an error.
    EXPECT_TRUE(hx::TableString(999).empty());
    EXPECT_EQ(hx::TableString(IDS_HELP_LINK), u"アップデートが失敗したとき");
}

TEST(StringTable, Utf8RoundTripsThroughUtf16) {
    const std::string samples[] = {"", "ascii", "KP/KN-63ファームウェア", "\xF0\x9F\x98\x80 emoji"};
    for (const std::string& s : samples) {
        EXPECT_EQ(hx::Utf16ToUtf8(hx::Utf8ToUtf16(s)), s) << s;
    }
    // U+1F600 lies above U+FFFF, so its four UTF-8 bytes become a surrogate pair: two units.
    EXPECT_EQ(hx::Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);
}

TEST(StringTable, BrokenUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Except for the cut-short lead byte, the count shows that each bad byte is replaced by
    // itself: two for the overlong form, three for the surrogate half.
    const Case cases[] = {
        {"\xC3", u"\uFFFD"},                      // cut short
        {"a\x80z", u"a\uFFFDz"},                  // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // surrogate half
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hx::Utf8ToUtf16(c.in), c.out);
    }
    // A high surrogate with no partner becomes U+FFFD, EF BF BD in UTF-8, and the x after it
    // survives.
    EXPECT_EQ(hx::Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace

#ifdef HX_DIALOG_SCRIPT
// The link's text lives in the table; the dialog template carries a copy that must not drift.
TEST(StringTable, DialogTemplateLinkTextIsTheTableEntry) {
    std::ifstream script(HX_DIALOG_SCRIPT);
    ASSERT_TRUE(script) << HX_DIALOG_SCRIPT;
    std::string line;
    std::string quoted;
    while (std::getline(script, line)) {
        if (line.find("IDC_HELPLINK,") == std::string::npos) continue;
        const size_t open = line.find('"');
        // On a line without quotes open is npos, open + 1 wraps to 0 and this search finds nothing
        // either, so the ASSERT below reports the line.
        const size_t close = line.find('"', open + 1);
        ASSERT_NE(close, std::string::npos) << line;
        quoted = line.substr(open + 1, close - open - 1);
    }
    // If no line names the control, quoted stays empty and differs from the expected text, which
    // holds at least the tags.
    EXPECT_EQ(quoted, "<a>" + hx::Utf16ToUtf8(hx::TableString(IDS_HELP_LINK)) + "</a>");
}
#endif
