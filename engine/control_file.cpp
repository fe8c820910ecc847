#include "engine/control_file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image_hash.h"
#include "engine/kit_signature.h"
#include "engine/results.h"
#include "engine/system.h"
#include "engine/text.h"
#include "engine/update.h"

namespace {

// The numbers of the control file, by wcstol's scanning rules on UTF-16 text.
struct ScannedNumber {
    bool negative = false;
    bool digits = false;     // at least one digit was read
    uint64_t magnitude = 0;  // saturates just above 2^32
};

constexpr uint64_t kCap = (uint64_t{1} << 33);

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// Skips leading white space, takes an optional sign, in base 16 an optional 0x/0X prefix, then
// digits up to the first other character. base is 10 or 16.
ScannedNumber ScanNumber(std::u16string_view text, int base) {
    ScannedNumber n;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        n.negative = text[i] == u'-';
        ++i;
    }
    // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise the 0 is the number.
    if (base == 16 && i + 2 < text.size() && text[i] == u'0' &&
        (text[i + 1] == u'x' || text[i + 1] == u'X') && DigitValue(text[i + 2]) < 16) {
        i += 2;
    }
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i]);
        if (d >= base) break;
        n.digits = true;
        n.magnitude = n.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (n.magnitude > kCap) n.magnitude = kCap;
    }
    if (!n.digits) n.negative = false;
    return n;
}

// wcstol's result for a 32-bit long: out-of-range values saturate.
int32_t SaturatedLong(const ScannedNumber& number) {
    if (number.negative) {
        if (number.magnitude >= 0x80000000u) return INT32_MIN;
        return -static_cast<int32_t>(number.magnitude);
    }
    if (number.magnitude > 0x7FFFFFFFu) return INT32_MAX;
    return static_cast<int32_t>(number.magnitude);
}

// How a control-file value is taken from its number.
enum class ValueRule {
    // wcstol's saturation: what loggers have always been sent (#Y#, #E#).
    Saturate,
    // The load address (#X#): 80000000..FFFFFFFF keep their 32-bit pattern; anything that does
    // not fit in 32 bits is refused, since no saturated address is the one that was meant.
    Address,
    // #C#: a value outside the signed 32-bit range is refused.
    Decimal,
};

// false when the rule refuses the number.
bool ControlFileValue(const ScannedNumber& number, ValueRule rule, int32_t* out) {
    if (rule == ValueRule::Saturate) {
        *out = SaturatedLong(number);
        return true;
    }
    const uint64_t limit =
        number.negative ? 0x80000000u : (rule == ValueRule::Address ? 0xFFFFFFFFu : 0x7FFFFFFFu);
    if (number.magnitude > limit) return false;
    if (number.negative) {
        *out = static_cast<int32_t>(-static_cast<int64_t>(number.magnitude));
    } else {
        *out = static_cast<int32_t>(static_cast<uint32_t>(number.magnitude));
    }
    return true;
}

// A control file is a handful of short lines; anything this large is not one.
constexpr size_t kMaxControlFile = 1024 * 1024;
// The signature is one line of 163 characters.
constexpr size_t kMaxSignatureFile = 1024;

struct Tag {
    const char16_t* text;
    int base;  // 0: the version text
    ValueRule rule;
};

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
        value = static_cast<uint32_t>(SaturatedLong(ScanNumber(text, 10)));
    } else {
        const std::u16string_view all(text);
        const auto major = static_cast<uint32_t>(SaturatedLong(ScanNumber(all.substr(0, dot), 10)));
        const auto minor =
            static_cast<uint32_t>(SaturatedLong(ScanNumber(all.substr(dot + 1), 10)));
        value = major * 100u + minor;
    }
    return static_cast<uint16_t>(value & 0xFFFFu);
}
