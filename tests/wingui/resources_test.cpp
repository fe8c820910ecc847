// The compiled resources of KPKN63Update.exe (linked into this test as they are into the program):
// dialog template 102 read back from the binary, the string table against its one source, the
// icon and the manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"
#include "res/string_table.h"

namespace {

// wchar_t is 16 bits wide on Windows, so its units can be read as char16_t one for one. The copy
// stops at the first null.
std::u16string U(const wchar_t* s) {
    return reinterpret_cast<const char16_t*>(s);
}

// The null module handle means the running executable, where the resources are linked in. The
// returned pointer refers to the loaded image itself, so callers must not free it. When the
// resource is not found, *size is left as it was, which is why callers start it at 0.
const uint8_t* Resource(LPCWSTR type, int id, DWORD* size) {
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (!r) return nullptr;
    *size = SizeofResource(nullptr, r);
    return static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, r)));
}

// Reads the fields of an extended dialog template in order.
class TemplateReader {
  public:
    // Only the two pointers are kept, so the bytes must outlive the reader.
    TemplateReader(const uint8_t* p, DWORD size) : p_(p), end_(p + size) {}

    template <typename T>
    T Get() {
        T v{};
        // A read that would pass the end returns zero, leaves the position alone and sets the
        // overrun flag for good. With 2 bytes left, a uint32_t read fails and a later uint16_t
        // read still succeeds, but overrun() goes on reporting true.
        if (p_ + sizeof(T) > end_) {
            overrun_ = true;
            return v;
        }
        std::memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return v;
    }
    std::u16string String() {
        std::u16string s;
        // A failed Get yields 0, so a string without a terminator ends the loop at the end of the
        // data.
        for (char16_t c = Get<char16_t>(); c != 0 && !overrun_; c = Get<char16_t>()) s += c;
        return s;
    }
    // A name or an ordinal: 0 none, 0xFFFF then the ordinal, otherwise a string.
    std::u16string NameOrOrdinal(uint16_t* ordinal) {
        *ordinal = 0;
        uint16_t first = Get<uint16_t>();
        if (first == 0) return {};
        if (first == 0xFFFF) {
            *ordinal = Get<uint16_t>();
            return {};
        }
        // The word read to tell the three cases apart is already the first character, so it is put
        // back in front: for "SysLink" it holds 'S' and String() supplies "ysLink".
        std::u16string s(1, static_cast<char16_t>(first));
        return s + String();
    }
    // Alignment counts from the start of the template, not from the memory address: offset 50
    // moves to 52, and 52 stays.
    void AlignDword(const uint8_t* base) {
        while ((p_ - base) % 4 != 0) ++p_;
    }
    bool overrun() const { return overrun_; }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
    bool overrun_ = false;
};

struct Item {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int32_t id = 0;
    uint16_t classOrdinal = 0;
    std::u16string className;
    std::u16string text;
};

// The defaults double as the result for a missing template: signature 0 can't be mistaken for the
// 0xFFFF that marks an extended one.
struct Dialog {
    uint16_t signature = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t cx = 0, cy = 0;
    std::u16string title;
    uint16_t pointSize = 0;
    uint8_t charset = 0;
    std::u16string typeface;
    std::vector<Item> items;
    bool overrun = false;
};

// The fields have no tags or offsets, so each must be read in template order and with its exact
// width, even when its value is dropped. One wrong width shifts everything after it.
Dialog ReadDialog(int id) {
    Dialog d;
    DWORD size = 0;
    const uint8_t* base = Resource(RT_DIALOG, id, &size);
    if (!base) return d;
    TemplateReader r(base, size);
    r.Get<uint16_t>();  // dlgVer
    d.signature = r.Get<uint16_t>();
    r.Get<uint32_t>();  // helpID
    d.exStyle = r.Get<uint32_t>();
    d.style = r.Get<uint32_t>();
    uint16_t count = r.Get<uint16_t>();
    // The dialog's x and y, read only to reach its size.
    r.Get<int16_t>();
    r.Get<int16_t>();
    d.cx = r.Get<int16_t>();
    d.cy = r.Get<int16_t>();
    uint16_t ord = 0;
    r.NameOrOrdinal(&ord);  // menu
    r.NameOrOrdinal(&ord);  // class
    d.title = r.String();
    // The font fields exist only when DS_SETFONT is set. Reading them without it would consume the
    // start of the first item.
    if (d.style & DS_SETFONT) {
        d.pointSize = r.Get<uint16_t>();
        r.Get<uint16_t>();  // weight
        r.Get<uint8_t>();   // italic
        d.charset = r.Get<uint8_t>();
        d.typeface = r.String();
    }
    // The overrun check keeps a wrong count from adding thousands of zeroed items. The item during
    // which the overrun happens is still added.
    for (uint16_t i = 0; i < count && !r.overrun(); ++i) {
        // Each item starts on a 4-byte boundary, while the strings and extra data before it can
        // end elsewhere.
        r.AlignDword(base);
        Item it;
        r.Get<uint32_t>();  // helpID
        it.exStyle = r.Get<uint32_t>();
        it.style = r.Get<uint32_t>();
        it.x = r.Get<int16_t>();
        it.y = r.Get<int16_t>();
        it.cx = r.Get<int16_t>();
        it.cy = r.Get<int16_t>();
        it.id = static_cast<int32_t>(r.Get<uint32_t>());
        it.className = r.NameOrOrdinal(&it.classOrdinal);
        uint16_t textOrd = 0;
        it.text = r.NameOrOrdinal(&textOrd);
        uint16_t extra = r.Get<uint16_t>();
        // Creation data is skipped byte by byte, so that the next item is looked for after it.
        for (uint16_t k = 0; k < extra; ++k) r.Get<uint8_t>();
        d.items.push_back(it);
    }
    d.overrun = r.overrun();
    return d;
}

TEST(DialogTemplate, WindowAsDesigned) {
    const Dialog d = ReadDialog(IDD_KPKN63UPDATE_DIALOG);
    ASSERT_EQ(d.signature, 0xFFFF) << "template 102 missing or not an extended template";
    EXPECT_FALSE(d.overrun);
    EXPECT_EQ(d.cx, 208);
    EXPECT_EQ(d.cy, 119);
    const uint32_t must =
        WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    // Comparing with the whole mask requires every one of these bits; a plain nonzero test would
    // pass with just one.
    EXPECT_EQ(d.style & must, must);
    // No system menu, hence no close box: an update cannot be cut off from the title bar.
    EXPECT_EQ(d.style & WS_SYSMENU, 0u);
    EXPECT_EQ(d.style & (WS_CHILD | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    EXPECT_EQ(d.exStyle & WS_EX_APPWINDOW, static_cast<uint32_t>(WS_EX_APPWINDOW));
    EXPECT_EQ(d.title, u"KP/KN-63 Update");
    EXPECT_EQ(d.pointSize, 9);
    EXPECT_EQ(d.typeface, u"MS UI Gothic");
}

// Bits in styleSet must all be present and bits in styleClear all absent; any other style bit goes
// unchecked. BS_PUSHBUTTON and SS_LEFT are zero, so it is the clear mask that rules out a default
// button or centred text.
struct ExpectedItem {
    int32_t id;
    uint16_t classOrdinal;      // 0x80 button, 0x82 static; 0 for a named class
    const char16_t* className;  // compared without regard to case
    const char16_t* text;
    int16_t x, y, cx, cy;
    uint32_t styleSet;
    uint32_t styleClear;
};

// Template order is the tab order.
const ExpectedItem kItems[] = {
    {1001, 0x80, u"", u"アップデート", 7, 7, 59, 22, WS_TABSTOP | WS_VISIBLE | BS_PUSHBUTTON,
     BS_DEFPUSHBUTTON | WS_DISABLED},
    {1000, 0, u"msctls_progress32", u"", 7, 35, 196, 13, WS_BORDER | WS_VISIBLE,
     WS_TABSTOP | WS_DISABLED},
    {1002, 0x82, u"", u"", 7, 53, 196, 30, WS_GROUP | WS_VISIBLE | SS_LEFT,
     WS_TABSTOP | SS_CENTER | SS_RIGHT},
    {IDOK, 0x80, u"", u"閉じる", 144, 98, 53, 18, WS_TABSTOP | WS_VISIBLE | BS_DEFPUSHBUTTON,
     WS_DISABLED},
    {1003, 0, u"SysLink", u"<a>アップデートが失敗したとき</a>", 7, 85, 130, 11,
     WS_TABSTOP | WS_VISIBLE, WS_DISABLED},
    {-1, 0x82, u"", u"ORVANT Corporation", 7, 105, 85, 11, WS_GROUP | WS_VISIBLE, WS_TABSTOP},
};

// Only A to Z are folded, which is enough for the class names in the table. The length check comes
// first so that both strings can be indexed together.
bool SameClass(const std::u16string& a, const char16_t* b) {
    std::u16string bb = b;
    if (a.size() != bb.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto low = [](char16_t c) {
            return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        };
        if (low(a[i]) != low(bb[i])) return false;
    }
    return true;
}

TEST(DialogTemplate, ControlsInTabOrder) {
    const Dialog d = ReadDialog(IDD_KPKN63UPDATE_DIALOG);
    // Must stop the test on a mismatch, since the loop indexes kItems by the position in d.items.
    ASSERT_EQ(d.items.size(), std::size(kItems));
    for (size_t i = 0; i < d.items.size(); ++i) {
        const Item& got = d.items[i];
        const ExpectedItem& want = kItems[i];
        SCOPED_TRACE("item " + std::to_string(i) + " id " + std::to_string(want.id));
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.classOrdinal, want.classOrdinal);
        // Predefined classes are stored as an ordinal and have no name to compare.
        if (want.classOrdinal == 0) {
            EXPECT_TRUE(SameClass(got.className, want.className));
        }
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.cx, want.cx);
        EXPECT_EQ(got.cy, want.cy);
        EXPECT_EQ(got.style & want.styleSet, want.styleSet);
        EXPECT_EQ(got.style & want.styleClear, 0u);
        EXPECT_EQ(got.style & WS_CHILD, static_cast<uint32_t>(WS_CHILD));
    }
}

// One row for each HX_STRING line of strings.inc, so a text added there is checked without
// touching this test.
struct TableEntry {
    int id;
    const char* utf8;
};

const TableEntry kTable[] = {
#define HX_STRING(name, id, text) {id, text},
#include "res/strings.inc"
#undef HX_STRING
};

// The resource compiler must read strings.inc as UTF-8: a wrong code page garbles or empties the
// Japanese texts without any error.
TEST(StringTable, ResourcesMatchTheSource) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (const TableEntry& e : kTable) {
        SCOPED_TRACE("string " + std::to_string(e.id));
        const wchar_t* text = nullptr;
        // With a buffer size of 0, LoadStringW copies nothing: it stores a pointer to the resource
        // text in the variable and returns the length. That text need not end in a null, so the
        // string below is built from pointer and length.
        int n = LoadStringW(self, static_cast<UINT>(e.id), reinterpret_cast<LPWSTR>(&text), 0);
        ASSERT_GT(n, 0);
        const std::u16string got(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(n));
        EXPECT_EQ(got, hx::Utf8ToUtf16(e.utf8));
        EXPECT_EQ(got, hx::TableString(e.id));
    }
}

// Looks for single characters in the loaded texts, independently of the source table: if table and
// resource were both garbled alike, comparing them would not show it.
TEST(StringTable, CharactersThatAreEasyToLose) {
    struct Case {
        int id;
        char16_t unit;
    };
    // Full-width one, full-width parentheses, the line feeds, the ASCII question mark.
    const Case cases[] = {{IDS_GUIDE, u'\uFF11'},       {IDS_RESET_HELP2, u'\uFF08'},
                          {IDS_RESET_HELP2, u'\uFF09'}, {IDS_CONFIRM_ERASE, u'\n'},
                          {IDS_CONFIRM_ERASE, u'?'},    {IDS_RESET_HELP1, u'\n'}};
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (const Case& c : cases) {
        wchar_t buf[512] = {};
        int n = LoadStringW(self, static_cast<UINT>(c.id), buf, 512);
        ASSERT_GT(n, 0) << c.id;
        EXPECT_NE(U(buf).find(c.unit), std::u16string::npos) << c.id;
    }
    // Text 1010 ends in two line feeds that separate it from the procedure.
    wchar_t help[256] = {};
    // More than two characters are required, so the size() - 2 below can't wrap around.
    ASSERT_GT(LoadStringW(self, IDS_RESET_HELP1, help, 256), 2);
    EXPECT_EQ(U(help).substr(U(help).size() - 2), u"\n\n");
}

TEST(Icon, LoadsAtBothSystemSizes) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (int metric : {SM_CXICON, SM_CXSMICON}) {
        const int size = GetSystemMetrics(metric);
        HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP bm{};
        // A monochrome icon has no colour bitmap, so its mask is measured instead. Such a mask is
        // twice as high as the icon but equally wide, so only the width is compared.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo creates both bitmaps for the caller, who must delete them. The icon was
        // loaded without LR_SHARED, so it is destroyed here too.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
}

// Resource 1 is the manifest that Windows applies when it starts an executable.
TEST(Manifest, CommonControlsSixDpiAwareAsInvoker) {
    DWORD size = 0;
    const uint8_t* p = Resource(RT_MANIFEST, 1, &size);
    ASSERT_NE(p, nullptr);
    // Built with the explicit size, because resource data carries no terminating null.
    const std::string xml(reinterpret_cast<const char*>(p), size);
    for (const char* needle :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "publicKeyToken=\"6595b64144ccf1df\"", "level=\"asInvoker\"", ">true</dpiAware>"}) {
        // This is a plain text search, not XML parsing: a change in attribute order, spacing or
        // quotes fails the test even if the meaning is the same.
        EXPECT_NE(xml.find(needle), std::string::npos) << needle;
    }
}

}  // namespace
