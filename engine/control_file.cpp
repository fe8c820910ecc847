#include "engine/control_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image_hash.h"
#include "engine/kit_signature.h"
#include "engine/number.h"
#include "engine/results.h"
#include "engine/system.h"
#include "engine/text.h"
#include "engine/update.h"

namespace {

// A control file is a handful of short lines; anything this large is not one.
constexpr size_t kMaxControlFile = 1024 * 1024;
// The signature is one line of 163 characters.
constexpr size_t kMaxSignatureFile = 1024;

struct Tag {
    const char16_t* text;
    int base;  // 0: the version text
    hx::ValueRule rule;
};

using hx::ValueRule;
constexpr Tag kTags[] = {{u"#V#", 0, ValueRule::Saturate},
                         {u"#X#", 16, ValueRule::Address},
                         {u"#Y#", 16, ValueRule::Saturate},
                         {u"#E#", 16, ValueRule::Saturate},
                         {u"#C#", 10, ValueRule::Decimal}};

// One line per LF; a CR directly before the LF belongs to the line end. A UTF-8 byte-order mark
// that editors put at the start of the file is not part of the first line.
std::vector<std::u16string> SplitLines(const std::vector<uint8_t>& bytes) {
    std::vector<std::u16string> lines;
    std::u16string line;
    const size_t start =
        bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    for (size_t i = start; i < bytes.size(); ++i) {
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
    // Whole however long it is: a cut path's folder would be another folder, with other files.
    const std::u16string path = sys.ModuleFileName();
    if (path.empty()) return {};
    return sys.RemoveFileSpec(path);
}

std::u16string ProgramFilePath(const std::u16string& name) {
    const std::u16string dir = GetExeDir();
    if (dir.empty()) return {};
    return hx::JoinPath(dir, name);
}

namespace hx {

int ReadUpdateParams(const std::u16string& path, UpdateParams& params) {
    return ReadUpdateParams(path, params, BuiltInKitKeys(), nullptr);
}

int ReadUpdateParams(const std::u16string& path, UpdateParams& params, KitKeys keys,
                     KitSignatureResult* signature) {
    if (signature != nullptr) *signature = {};
    if (path.empty()) return control_file::kNotOpened;
    std::vector<uint8_t> bytes;
    const int read = System().ReadFileWhole(path, kMaxControlFile, bytes);
    if (read == -1) return control_file::kNotOpened;

    params.versionText.clear();
    params.valX = params.valY = params.valE = params.valC = 0;
    params.imageHash.clear();
    if (read != 0) return control_file::kValueMissing;

    int32_t* const members[] = {nullptr, &params.valX, &params.valY, &params.valE, &params.valC};
    bool tooLarge[5] = {};
    bool badHash = false;
    for (const std::u16string& line : SplitLines(bytes)) {
        if (line.compare(0, 3, u"#H#") == 0) {
            // A hash that cannot be checked must not be taken as "no hash".
            params.imageHash.clear();
            badHash = !ParseImageHash(ValuePart(line), &params.imageHash);
            continue;
        }
        for (size_t t = 0; t < 5; ++t) {
            // A tag counts where it starts its line; anywhere else the line is a comment.
            if (line.compare(0, 3, kTags[t].text) != 0) continue;
            const std::u16string_view value = ValuePart(line);
            if (kTags[t].base == 0) {
                params.versionText = std::u16string(value);
            } else {
                const ScannedNumber n = ScanNumber(value, kTags[t].base);
                int32_t v = 0;
                tooLarge[t] = !ControlFileValue(n, kTags[t].rule, &v);
                *members[t] = tooLarge[t] ? 0 : v;
            }
            break;
        }
    }

    if (params.versionText.empty() || badHash) return control_file::kValueMissing;
    for (size_t t = 1; t < 5; ++t) {
        if (*members[t] == 0 || tooLarge[t]) return control_file::kValueMissing;
    }
    if (keys.empty()) return control_file::kRead;

    // The signature covers the very bytes the values were read from.
    std::vector<uint8_t> sigBytes;
    const int sigRead = System().ReadFileWhole(KitSignaturePath(path), kMaxSignatureFile, sigBytes);
    if (sigRead == -2) sigBytes.clear();  // unreadable or too long: not a signature line
    const KitSignatureResult checked = CheckKitSignature(bytes, sigRead == -1 ? nullptr : &sigBytes,
                                                         !params.imageHash.empty(), keys);
    if (signature != nullptr) *signature = checked;
    return KitSignatureAccepted(checked) ? control_file::kRead : control_file::kNotSigned;
}

}  // namespace hx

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
