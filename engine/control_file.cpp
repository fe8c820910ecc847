#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "number.h"
#include "system.h"
#include "text.h"

namespace {

constexpr size_t kMaxPath = 260;
// A control file is a handful of short lines; anything this large is not one.
constexpr size_t kMaxControlFile = 1024 * 1024;

struct Tag {
    const char16_t* text;
    int base;  // 0: the version text
};

constexpr Tag kTags[] = {{u"#V#", 0}, {u"#X#", 16}, {u"#Y#", 16}, {u"#E#", 16}, {u"#C#", 10}};

// One line per LF; a CR directly before the LF belongs to the line end.
std::vector<std::u16string> SplitLines(const std::vector<uint8_t>& bytes) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t b = bytes[i];
        if (b == '\n') {
            if (!line.empty() && line.back() == u'\r') line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line += static_cast<char16_t>(b);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::u16string_view ValuePart(const std::u16string& line) {
    if (line.size() <= 4) return {};
    return std::u16string_view(line).substr(4);
}

}  // namespace

std::u16string GetExeDir() {
    hx::EngineSystem& sys = hx::System();
    std::u16string path = sys.ModuleFileName();
    // The program's buffer holds 259 characters and a terminator.
    if (path.size() > kMaxPath - 1) path.resize(kMaxPath - 1);
    return sys.RemoveFileSpec(path);
}

int UpdateDialogData::ReadUpDateMng() {
    const std::u16string path = hx::JoinPath(GetExeDir(), u"UpDateMng.txt");
    if (path.size() >= kMaxPath) return -1;
    std::vector<uint8_t> bytes;
    const int read = hx::System().ReadFileWhole(path, kMaxControlFile, bytes);
    if (read == -1) return -1;

    versionText.clear();
    valX = valY = valE = valC = 0;
    if (read != 0) return -2;

    int32_t* const members[] = {nullptr, &valX, &valY, &valE, &valC};
    bool tooLarge[5] = {};
    for (const std::u16string& line : SplitLines(bytes)) {
        for (size_t t = 0; t < 5; ++t) {
            if (line.find(kTags[t].text) == std::u16string::npos) continue;
            const std::u16string_view value = ValuePart(line);
            if (kTags[t].base == 0) {
                versionText = std::u16string(value);
            } else {
                const hx::ScannedNumber n = hx::ScanNumber(value, kTags[t].base);
                int32_t v = 0;
                tooLarge[t] = !hx::ControlFileValue(n, kTags[t].base, &v);
                *members[t] = tooLarge[t] ? 0 : v;
            }
            break;
        }
    }

    if (versionText.empty()) return -2;
    for (size_t t = 1; t < 5; ++t) {
        if (*members[t] == 0 || tooLarge[t]) return -2;
    }
    return 0;
}

uint16_t VersionToNumber(std::u16string text) {
    const size_t dot = text.find(u'.');
    uint32_t value = 0;
    if (dot == std::u16string::npos) {
        value = static_cast<uint32_t>(hx::SaturatedLong(hx::ScanNumber(text, 10)));
    } else {
        const std::u16string_view all(text);
        const auto major =
            static_cast<uint32_t>(hx::SaturatedLong(hx::ScanNumber(all.substr(0, dot), 10)));
        const auto minor =
            static_cast<uint32_t>(hx::SaturatedLong(hx::ScanNumber(all.substr(dot + 1), 10)));
        value = major * 100u + minor;
    }
    return static_cast<uint16_t>(value & 0xFFFFu);
}
