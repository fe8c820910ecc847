#include "station/display.h"

#include <algorithm>

#include "engine/frames.h"
#include "res/string_table.h"

namespace station {

std::string Text(int id) {
    return hx::Utf16ToUtf8(hx::TableString(id));
}

std::string Format(int id, const std::vector<std::string>& args) {
    std::string text = Text(id);
    size_t from = 0;
    for (const std::string& a : args) {
        const size_t at = std::min(text.find("%s", from), text.find("%d", from));
        if (at == std::string::npos) break;
        text.replace(at, 2, a);
        from = at + a.size();
    }
    return text;
}

namespace {

// The characters of a UTF-8 text; a byte that is not UTF-8 becomes U+FFFD.
std::u32string Decode(std::string_view utf8) {
    const std::u16string units = hx::Utf8ToUtf16(utf8);
    std::u32string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else {
            out += u;
        }
    }
    return out;
}

std::string Encode(const std::u32string& text) {
    std::u16string units;
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return hx::Utf16ToUtf8(units);
}

struct Range {
    char32_t first;
    char32_t last;
};

bool InRanges(char32_t c, const Range* ranges, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (c >= ranges[i].first && c <= ranges[i].last) return true;
    }
    return false;
}

// Unicode's East Asian Wide (W) and Fullwidth (F) blocks, as terminals count them.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks and other characters that take no column of their own.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},   {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},   {0x3099, 0x309A},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

int CharColumns(char32_t c) {
    if (c < 0x300) return 1;
    if (InRanges(c, kZeroWidth, sizeof kZeroWidth / sizeof kZeroWidth[0])) return 0;
    if (InRanges(c, kWide, sizeof kWide / sizeof kWide[0])) return 2;
    return 1;
}

}  // namespace

int TextColumns(std::string_view utf8) {
    int columns = 0;
    for (const char32_t c : Decode(utf8)) columns += CharColumns(c);
    return columns;
}

std::string FitColumns(std::string_view utf8, int columns) {
    if (TextColumns(utf8) <= columns) return std::string(utf8);
    const std::u32string text = Decode(utf8);
    int used = 0;
    size_t n = 0;
    for (; n < text.size(); ++n) {
        const int w = CharColumns(text[n]);
        if (used + w > columns) break;
        used += w;
    }
    return Encode(text.substr(0, n));
}

int64_t PausesLeftMs(int acknowledged, int total) {
    constexpr int64_t kFirstMs = hx::kFirstBlockPauseMs;
    constexpr int64_t kBlockMs = hx::kBlockPauseMs;
    constexpr int64_t kRestartMs = int64_t{hx::kRestartOpenPauseMs} + hx::kRestartClosePauseMs;
    if (total <= 0) return kFirstMs + kRestartMs;
    const int done = std::clamp(acknowledged, 0, total);
    if (done == 0) return kFirstMs + kBlockMs * (total - 1) + kRestartMs;
    return kBlockMs * (total - done) + kRestartMs;
}

std::string RowText(const RowView& row, int columns) {
    constexpr int kMaxBar = 30;
    constexpr int kMinBar = 5;
    std::string head = row.label + " " + row.state;
    if (!row.progress) return FitColumns(head, columns);
    const std::string count = std::to_string(row.done) + "/" + std::to_string(row.total);
    std::string tail = " " + count;
    if (!row.left.empty()) tail += " " + row.left;
    // " [" + bar + "]"
    const int room = columns - TextColumns(head) - TextColumns(tail) - 3;
    const int bar = std::min(room, kMaxBar);
    if (bar >= kMinBar) {
        const int filled =
            row.total > 0
                ? static_cast<int>(int64_t{std::clamp(row.done, 0, row.total)} * bar / row.total)
                : 0;
        head += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(bar - filled), '.') + "]";
    }
    return FitColumns(head + tail, columns);
}

}  // namespace station
