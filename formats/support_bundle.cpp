/*
 * Turns a Bundle into one line of JSON text and back, and reads the version out of a program's
 * bytes. WriteBundle fills an object that keeps its member order, hashes its compact text and adds
 * the checksum last. ParseBundle tests the head, the JSON and the version, then gathers the
 * members into a local Bundle that reaches the caller only on success. Both sides hash through
 * Checksum, so they agree only while member order survives parsing and dumping.
 */
#include "formats/support_bundle.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

namespace hx {
namespace {

using Json = nlohmann::ordered_json;

// A character's index is its 6-bit value: Base64 indexes the table, FromBase64 searches it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool Fail(std::string* error, std::string words) {
    *error = std::move(words);
    return false;
}

Json FileJson(const BundleFile& f) {
    Json j;
    j["name"] = f.name;
    j["length"] = f.length;
    j["sha256"] = f.sha256;
    // An empty version is written as null, which FileOf skips on reading, so it comes back empty.
    j["version"] = f.version.empty() ? Json(nullptr) : Json(f.version);
    return j;
}

bool Text(const Json& j, const char* key, std::string* out) {
    // The tests run in this order because a const Json must not be indexed by a key it lacks. On
    // false *out keeps its value, which lets ParseBundle ignore the result for optional members.
    if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return false;
    *out = j[key].get<std::string>();
    return true;
}

bool FileOf(const Json& j, BundleFile* f) {
    if (!Text(j, "name", &f->name) || !Text(j, "sha256", &f->sha256)) return false;
    // The parser stores whole numbers from zero up as unsigned, so a negative or fractional length
    // is refused here instead of being converted by get.
    if (!j.contains("length") || !j["length"].is_number_unsigned()) return false;
    f->length = j["length"].get<uint64_t>();
    if (j.contains("version") && j["version"].is_string()) f->version = j["version"];
    return true;
}

bool Decoded(const Json& j, const char* key, std::string* out) {
    std::string text;
    return Text(j, key, &text) && FromBase64(text, out);
}

// The checksum of the object's text without its checksum member.
bool Checksum(Json object, const Sha256Fn& sha256, std::string* hex) {
    // The object is a copy, so the caller keeps its checksum member. When writing there is none
    // yet and the erase does nothing.
    object.erase("checksum");
    const std::string text = object.dump();
    std::array<uint8_t, 32> digest{};
    // The hashed text has no line end; the newline WriteBundle appends is outside the checksum.
    if (!sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest)) return false;
    *hex = HexOf(digest);
    return true;
}

}  // namespace

std::string HexOf(const std::array<uint8_t, 32>& digest) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const uint8_t b : digest) {
        // High half first: 0xAF gives "af".
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

std::string Base64(const std::string& bytes) {
    std::string out;
    // Four characters for each group of three bytes, the last group rounded up: 4 bytes give (4 +
    // 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte from 0x80 up would otherwise spread its
        // sign over the higher bits. "Man" gives 0x4D616E, cut into 19, 22, 5, 46: "TWFu".
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                           static_cast<uint8_t>(bytes[i + 1]) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(kAlphabet[(v >> k) & 63]);
    }
    // One or two bytes are left; the missing ones count as zero bits and '=' stands for each. "M"
    // gives "TQ==", "Ma" gives "TWE=".
    if (i < bytes.size()) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool FromBase64(const std::string& text, std::string* bytes) {
    // Text without its padding is refused; empty text passes and gives no bytes.
    if (text.size() % 4 != 0) return false;
    bytes->clear();
    bytes->reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // strchr also finds the terminating zero of the table, so a zero character would
            // otherwise pass as value 64.
            const char* at = c == '\0' ? nullptr : std::strchr(kAlphabet, c);
            // Padding counts only as the third or fourth character of the last group. The shift
            // still happens, so that the real bits end up in their places.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            // Once a '=' was seen no other character may follow: "TQ=A" is refused.
            if (at == nullptr || pad != 0) return false;
            v = v << 6 | static_cast<uint32_t>(at - kAlphabet);
        }
        // Each '=' takes one byte off the three: "TQ==" gives v = 0x4D0000 and only 0x4D is kept.
        bytes->push_back(static_cast<char>(v >> 16));
        if (pad < 2) bytes->push_back(static_cast<char>(v >> 8 & 0xFF));
        if (pad < 1) bytes->push_back(static_cast<char>(v & 0xFF));
    }
    return true;
}

bool LooksLikeBundle(const uint8_t* data, size_t size) {
    // A byte-for-byte comparison: a space after the brace or another first member makes the test
    // fail, even if the JSON is valid. The closing quote keeps out longer format names.
    const std::string head = std::string("{\"format\":\"") + kBundleFormat + "\"";
    return size >= head.size() && std::memcmp(data, head.data(), head.size()) == 0;
}

bool WriteBundle(const Bundle& b, const Sha256Fn& sha256, std::string* text, std::string* error) {
    // Exactly the limit, 41943040 bytes, still passes.
    if (b.trace.size() > kMaxBundledTraceBytes) {
        return Fail(error, "the recording has " + std::to_string(b.trace.size()) +
                               " bytes, more than a bundle takes (" +
                               std::to_string(kMaxBundledTraceBytes) + ")");
    }
    Json j;
    // Must stay the first member, since LooksLikeBundle compares the head of the text.
    j["format"] = kBundleFormat;
    j["version"] = kBundleVersion;
    j["made"] = b.made;
    j["by"] = b.by;
    j["system"] = b.system;
    Json kit;
    kit["files"] = Json::array();
    for (const BundleFile& f : b.kitFiles) kit["files"].push_back(FileJson(f));
    // The name decides: without one, control bytes are not written either.
    if (b.controlName.empty()) {
        kit["control"] = nullptr;
    } else {
        kit["control"] = {{"name", b.controlName}, {"base64", Base64(b.control)}};
    }
    kit["image"] = b.haveImage ? FileJson(b.image) : Json(nullptr);
    j["kit"] = std::move(kit);
    if (b.haveStation) {
        Json records = Json::array();
        for (const std::string& line : b.stationRecords) {
            // Parsing without exceptions returns a discarded value for a line that is no JSON;
            // such a line is kept whole as a JSON string.
            Json value = Json::parse(line, nullptr, false);
            records.push_back(value.is_discarded() ? Json(line) : std::move(value));
        }
        j["station"] = {{"name", b.stationName}, {"records", std::move(records)}};
    } else {
        j["station"] = nullptr;
    }
    std::array<uint8_t, 32> digest{};
    // This hash covers the raw trace bytes alone. ParseBundle does not compare it; *intact rests
    // on the checksum of the whole object.
    if (!sha256(reinterpret_cast<const uint8_t*>(b.trace.data()), b.trace.size(), digest)) {
        return Fail(error, "SHA-256 could not be computed");
    }
    j["trace"] = {{"name", b.traceName},
                  {"records", b.trace.size() / 296},
                  {"sha256", HexOf(digest)},
                  {"base64", Base64(b.trace)},
                  {"times", b.times.empty() ? Json(nullptr) : Json(Base64(b.times))}};
    std::string checksum;
    // Every other member must be in place by now: one added later would be hashed when reading but
    // not here.
    if (!Checksum(j, sha256, &checksum)) return Fail(error, "SHA-256 could not be computed");
    j["checksum"] = checksum;
    *text = j.dump() + "\n";
    return true;
}

bool ParseBundle(const uint8_t* data, size_t size, const Sha256Fn& sha256, Bundle* out,
                 bool* intact, std::string* error) {
    *out = Bundle{};
    // Cleared before the first return, so each failure leaves *intact false and *out empty.
    if (intact != nullptr) *intact = false;
    if (!LooksLikeBundle(data, size)) return Fail(error, "it is no support bundle");
    const Json j = Json::parse(data, data + size, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return Fail(error, "the bundle is no valid JSON: it is cut off or was edited");
    }
    if (!j.contains("version") || j["version"] != kBundleVersion) {
        return Fail(error,
                    "the bundle is of another version than " + std::to_string(kBundleVersion));
    }
    Bundle b;
    // A missing or mistyped text is no failure here; the field stays empty.
    Text(j, "made", &b.made);
    Text(j, "by", &b.by);
    Text(j, "system", &b.system);
    // Without a kit the empty object makes the tests below find nothing.
    const Json kit = j.value("kit", Json::object());
    if (kit.contains("files") && kit["files"].is_array()) {
        for (const Json& f : kit["files"]) {
            BundleFile file;
            // An entry without a name, hash or valid length is left out and the others are still
            // read.
            if (FileOf(f, &file)) b.kitFiles.push_back(file);
        }
    }
    if (kit.contains("control") && kit["control"].is_object()) {
        Text(kit["control"], "name", &b.controlName);
        Decoded(kit["control"], "base64", &b.control);
    }
    if (kit.contains("image") && kit["image"].is_object()) {
        b.haveImage = FileOf(kit["image"], &b.image);
    }
    if (j.contains("station") && j["station"].is_object()) {
        b.haveStation = true;
        Text(j["station"], "name", &b.stationName);
        if (j["station"].contains("records") && j["station"]["records"].is_array()) {
            // A record that was stored as a string comes back with its quotes: the line boot ok
            // returns as "boot ok" in quotes.
            for (const Json& r : j["station"]["records"]) b.stationRecords.push_back(r.dump());
        }
    }
    // The trace is the one part besides format and version that a bundle cannot do without.
    if (!j.contains("trace") || !j["trace"].is_object() ||
        !Decoded(j["trace"], "base64", &b.trace)) {
        return Fail(error, "the bundle holds no readable trace");
    }
    Text(j["trace"], "name", &b.traceName);
    if (j["trace"].contains("times") && j["trace"]["times"].is_string()) {
        Decoded(j["trace"], "times", &b.times);
    }
    // A wrong checksum does not fail the call: the bundle is returned with *intact false, and the
    // caller decides.
    if (sha256 && intact != nullptr) {
        std::string expected;
        std::string actual;
        *intact =
            Text(j, "checksum", &expected) && Checksum(j, sha256, &actual) && actual == expected;
    }
    *out = std::move(b);
    return true;
}

std::string ProgramFileVersion(const std::string& bytes, const std::string& programName) {
    // A Windows program ("MZ"): its version resource, the UTF-16 key "VS_VERSION_INFO" followed
    // by VS_FIXEDFILEINFO (signature 0xFEEF04BD, structure version, the file version's high and
    // low words). The key is built here, so that this code's own bytes never look like it.
    auto word = [&](size_t k) {
        // Little-endian; the caller must make sure that k + 3 lies within bytes.
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[k])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[k + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[k + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[k + 3])) << 24;
    };
    if (bytes.compare(0, 2, "MZ") == 0) {
        std::string key;
        for (const char c : std::string("VS_VERSION_INFO")) {
            key.push_back(c);
            // A zero after each ASCII letter makes the key UTF-16LE, 30 bytes long.
            key.push_back('\0');
        }
        for (size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
            // After the key's terminator, padded to a 4-byte boundary of the file.
            size_t fixed = at + key.size() + 2;
            // Rounds up to a multiple of 4: a key at 6 ends at 36, its terminator at 38, so the
            // structure is sought at 40.
            fixed = (fixed + 3) & ~size_t{3};
            // The size test comes first and covers all words read below, the last ending at fixed
            // + 15. A chance match of the key moves the search on.
            if (fixed + 16 > bytes.size() || word(fixed) != 0xFEEF04BDu) continue;
            const uint32_t ms = word(fixed + 8);
            const uint32_t ls = word(fixed + 12);
            // Each word holds two numbers, the high half first: ms 0x00010002 gives "1.2".
            return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
                   std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
        }
        // A Windows program without the resource gets no text search.
        return {};
    }
    const std::string prefix = programName + " ";
    for (size_t p = bytes.find(prefix); p != std::string::npos; p = bytes.find(prefix, p + 1)) {
        size_t k = p + prefix.size();
        size_t digits = 0;
        size_t dots = 0;
        while (k < bytes.size() && ((bytes[k] >= '0' && bytes[k] <= '9') || bytes[k] == '.')) {
            if (bytes[k] == '.')
                ++dots;
            else
                ++digits;
            ++k;
        }
        // Takes "1.2" only if a newline follows at once; "2", "1." and "1.2 beta" fail and the
        // search goes on.
        if (digits > 0 && dots > 0 && k < bytes.size() && bytes[k] == '\n' && bytes[k - 1] != '.') {
            return bytes.substr(p + prefix.size(), k - p - prefix.size());
        }
    }
    return {};
}

}  // namespace hx
