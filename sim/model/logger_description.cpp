/*
 * Turns the comma-separated text of a simulated logger into a LoggerConfig and back.
 * ParseLoggerDescription cuts the text at commas and hands each item to ParseItem, which tries the
 * presence keys first and then the others; a fault= value is cut again at '+' for ParseFault.
 * ParseFault and FaultText both read the table kKinds, so a spelling added there works in both
 * directions. Parsing works on views into the caller's text and fills a local config, which is
 * handed over only once the last item has proved good.
 */
#include "sim/model/logger_description.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hxsim {
namespace {

// One row per spelling, not per kind: FaultKind::Status has three rows. A spelling that takes no
// number still gives the fault its defValue, which is how "status9" comes to mean status 9.
struct KindName {
    const char* name;
    FaultKind kind;
    // A row that sets this must set takesValue too: ParseFault asks takesValue first when a number
    // is there, so otherwise no text for that row would be accepted.
    bool needsValue;    // NUMBER required
    bool takesValue;    // NUMBER allowed
    uint32_t defValue;  // when allowed but absent
    uint32_t minValue;
    // ParseNumber enforces this limit; ParseFault compares minValue itself afterwards. Neither
    // matters in rows that take no number.
    uint32_t maxValue;
};

// status9 and status15 are spellings of status:9 and status:15.
constexpr KindName kKinds[] = {
    {"noanswer", FaultKind::NoAnswer, false, false, 0, 0, 0},
    {"late", FaultKind::Late, true, true, 0, 0, 600000},
    {"zerofirst", FaultKind::ZeroFirst, false, false, 0, 0, 0},
    {"short", FaultKind::Short, false, true, 10, 1, 63},
    {"badnum", FaultKind::WrongNumber, false, false, 0, 0, 0},
    {"badcode", FaultKind::WrongCode, false, false, 0, 0, 0},
    {"status9", FaultKind::Status, false, false, 9, 0, 0},
    {"status15", FaultKind::Status, false, false, 15, 0, 0},
    {"status", FaultKind::Status, true, true, 0, 0, 255},
    {"errcode", FaultKind::ErrorCode, false, true, 1, 1, 65535},
    {"refusecmd", FaultKind::RefuseCmd, false, false, 0, 0, 0},
    {"refuseblock", FaultKind::RefuseBlock, false, false, 0, 0, 0},
    {"unplug", FaultKind::Unplug, false, false, 0, 0, 0},
    {"noopen", FaultKind::NoOpen, false, false, 0, 0, 0},
    {"nopipe", FaultKind::NoPipe, false, false, 0, 0, 0},
};

// Takes plain decimal digits only, without sign or spaces; leading zeros pass. *out is written
// only on success, so a default the caller put there survives a failure.
bool ParseNumber(std::string_view text, uint32_t maxValue, uint32_t* out) {
    // Ten digits are enough for 4294967295 and keep v at or below 9999999999, so the 64-bit sum
    // cannot wrap before it is compared with maxValue.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > maxValue) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// 1..8 hexadecimal digits, with or without 0x.
bool ParseHex(std::string_view text, uint32_t* out) {
    // A bare "0x" is too short to lose its prefix; it keeps the 'x' and fails below as a character
    // that is no digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
    }
    // Eight digits fill 32 bits exactly, so the shift below never pushes a set bit out. Leading
    // zeros count: "000008000" has nine digits and is refused.
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        uint32_t d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

// A decimal 32-bit value as the frame carries it: -2147483648..4294967295.
bool ParseWord(std::string_view text, uint32_t* out) {
    const bool negative = !text.empty() && text[0] == '-';
    uint32_t v = 0;
    // The magnitude of a negative number may reach 2^31. Subtracting it from 0u gives the two's
    // complement word: "-1" becomes 0xffffffff, the same word that "4294967295" gives.
    if (!ParseNumber(negative ? text.substr(1) : text, negative ? 0x80000000u : UINT32_MAX, &v))
        return false;
    *out = negative ? 0u - v : v;
    return true;
}

// Builds the digits from the low end, putting each new one in front: 0x8000 gives "8000". The loop
// body runs before the test so that 0 gives "0"; an empty text would be refused by ParseHex.
std::string Hex(uint32_t v) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return text;
}

}  // namespace

// The accepted characters leave out ',' and '=', so FormatLoggerDescription can write a name into
// a description without escaping it.
bool IsLoggerName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Returns false in every case, so that a parser can report and leave in one statement. With a null
// error the message is dropped.
bool Fail(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
    return false;
}

// Cuts from the right: the place after '@' goes first, then the number after ':'.
// "late:2500@probe" leaves where "probe", number "2500" and text "late". *out is written only at
// the end, when the whole fault has proved good.
bool ParseFault(std::string_view text, Fault* out, std::string* error) {
    std::string_view where;
    if (const size_t at = text.find('@'); at != std::string_view::npos) {
        where = text.substr(at + 1);
        text = text.substr(0, at);
        // Further down an empty place stands for every command, so without this test "badnum@"
        // would quietly apply to all of them.
        if (where.empty()) return Fail(error, "empty place after '@'");
    }
    std::string_view number;
    // Keeps "short:" apart from "short": the first fails because its number is empty, the second
    // takes the default of 10.
    bool hasNumber = false;
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        number = text.substr(colon + 1);
        text = text.substr(0, colon);
        hasNumber = true;
    }
    const KindName* kind = nullptr;
    for (const KindName& k : kKinds) {
        if (text == k.name) kind = &k;
    }
    if (kind == nullptr) return Fail(error, "unknown fault '" + std::string(text) + "'");

    Fault f;
    f.kind = kind->kind;
    f.value = kind->defValue;
    if (hasNumber) {
        if (!kind->takesValue)
            return Fail(error, "fault '" + std::string(text) + "' takes no number");
        // Only the upper limit is known to ParseNumber. "short:64" fails there, while "short:0"
        // parses and is then caught by the comparison with minValue 1.
        if (!ParseNumber(number, kind->maxValue, &f.value) || f.value < kind->minValue) {
            return Fail(error, "bad number '" + std::string(number) + "' for fault '" +
                                   std::string(text) + "'");
        }
    } else if (kind->needsValue) {
        return Fail(error, "fault '" + std::string(text) + "' needs ':NUMBER'");
    }

    if (where.empty()) {
        f.scope = FaultScope::Every;
    } else if (where == "probe") {
        f.scope = FaultScope::Probe;
    } else if (where == "restart") {
        f.scope = FaultScope::Restart;
    } else {
        uint32_t block = 0;
        // The limit INT32_MAX keeps the cast to int32_t from turning negative. A misspelt word
        // such as "prob" also ends up here and fails at its first letter.
        if (!ParseNumber(where, INT32_MAX, &block)) {
            return Fail(error, "bad place '" + std::string(where) + "'");
        }
        f.scope = FaultScope::Block;
        f.block = static_cast<int32_t>(block);
    }
    // LoggerModel::AllowOpen tests these two kinds without looking at their scope, so a place
    // given with them would have no effect.
    const bool openFault = f.kind == FaultKind::NoOpen || f.kind == FaultKind::NoPipe;
    if (openFault && f.scope != FaultScope::Every) {
        return Fail(error, "fault '" + std::string(text) + "' takes no '@'");
    }
    // LoggerModel::UnplugIfDue skips faults of scope Every, so an unplug without a place would
    // never happen.
    if (f.kind == FaultKind::Unplug && f.scope == FaultScope::Every) {
        return Fail(error, "fault 'unplug' needs '@BLOCK', '@probe' or '@restart'");
    }
    *out = f;
    return true;
}

// The longest time a presence item takes: an hour.
constexpr uint32_t kMaxPresenceMs = 3'600'000;

// attach=, remove=, reboot=, replug=: false when key is none of them.
bool ParsePresence(std::string_view key, std::string_view value, PresencePlan* plan,
                   std::string* error, bool* failed) {
    // A null slot has two meanings, parted by the next test: an unknown key, or attach, whose
    // field is a plain number. The other three are optionals, where unset means that the event is
    // not planned.
    std::optional<uint32_t>* slot = key == "remove"   ? &plan->removeMs
                                    : key == "reboot" ? &plan->rebootMs
                                    : key == "replug" ? &plan->replugMs
                                                      : nullptr;
    if (slot == nullptr && key != "attach") return false;
    const uint32_t minimum = slot == nullptr ? 0 : 1;
    uint32_t ms = 0;
    if (!ParseNumber(value, kMaxPresenceMs, &ms) || ms < minimum) {
        *failed = true;
        Fail(error, std::string(key) + " must be " + std::to_string(minimum) + "..3600000 ms");
        // The result only says that the key belongs here; *failed says that its value was bad.
        // Returning false would send ParseItem on to "unknown key" and replace the message.
        return true;
    }
    if (slot == nullptr) {
        plan->attachMs = ms;
    } else {
        *slot = ms;
    }
    return true;
}

// Writes straight into *cfg, which may be left half filled on failure: "fault=badnum+foo" adds the
// first fault before failing on the second. ParseLoggerDescription throws such a config away. An
// empty item, as after a trailing comma, fails because it has no '='.
bool ParseItem(std::string_view item, LoggerConfig* cfg, std::string* error) {
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos)
        return Fail(error, "expected key=value in '" + std::string(item) + "'");
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    bool failed = false;
    if (ParsePresence(key, value, &cfg->presence, error, &failed)) return !failed;
    if (key == "name") {
        if (!IsLoggerName(value)) return Fail(error, "bad name '" + std::string(value) + "'");
        cfg->name = std::string(value);
    } else if (key == "flavour" || key == "flavor") {
        if (value != "1" && value != "2") return Fail(error, "flavour must be 1 or 2");
        cfg->flavour = value == "1" ? 1 : 2;
    } else if (key == "model") {
        uint32_t model = 0;
        if (!ParseNumber(value, 127, &model)) return Fail(error, "model must be 0..127");
        cfg->modelCode = model;
    } else if (key == "x" || key == "y" || key == "e") {
        uint32_t v = 0;
        if (!ParseHex(value, &v))
            return Fail(error, std::string(key) + " must be 1..8 hexadecimal digits");
        // The conditional below picks one of three optionals of the same type, and the assignment
        // then sets the one picked. The key c has its own branch because its value is decimal and
        // may be negative.
        UpdateExpectations& e = cfg->expect;
        (key == "x" ? e.loadAddress : key == "y" ? e.valY : e.firstValue) = v;
    } else if (key == "c") {
        uint32_t v = 0;
        if (!ParseWord(value, &v)) return Fail(error, "c must be a decimal 32-bit number");
        cfg->expect.valC = v;
    } else if (key == "version") {
        uint32_t v = 0;
        if (!ParseNumber(value, 65535, &v)) return Fail(error, "version must be 0..65535");
        cfg->expect.versionNo = static_cast<uint16_t>(v);
    } else if (key == "length") {
        uint32_t v = 0;
        if (!ParseNumber(value, UINT32_MAX, &v) || v == 0)
            return Fail(error, "length must be 1..4294967295");
        cfg->expect.imageLength = v;
    } else if (key == "fault") {
        // Each fault is appended, so a repeated fault= adds to the list. When no '+' is left, plus
        // is npos and substr takes the whole rest. A trailing '+' leaves an empty piece, which
        // fails as an unknown fault.
        std::string_view rest = value;
        while (true) {
            const size_t plus = rest.find('+');
            Fault f;
            if (!ParseFault(rest.substr(0, plus), &f, error)) return false;
            cfg->faults.push_back(f);
            if (plus == std::string_view::npos) break;
            rest = rest.substr(plus + 1);
        }
    } else {
        return Fail(error, "unknown key '" + std::string(key) + "'");
    }
    return true;
}

// Reverses ParseFault: finds a spelling for the kind, adds the number if that spelling takes one,
// then the place.
std::string FaultText(const Fault& f) {
    std::string text;
    for (const KindName& k : kKinds) {
        if (k.kind != f.kind) continue;
        // Status has several rows, so the value decides: 9 gives "status9" and 15 "status15",
        // while 7 passes over both short spellings and comes out as "status:7".
        if (f.kind == FaultKind::Status && (f.value == 9 || f.value == 15) &&
            k.defValue == f.value && !k.takesValue) {
            text = k.name;
            break;
        }
        if (f.kind == FaultKind::Status && !k.takesValue) continue;
        text = k.name;
        // The number is written even when it equals the default, so "short" comes back as
        // "short:10", which parses to the same fault.
        if (k.takesValue) text += ":" + std::to_string(f.value);
        break;
    }
    switch (f.scope) {
        case FaultScope::Every:
            break;
        case FaultScope::Probe:
            text += "@probe";
            break;
        case FaultScope::Restart:
            text += "@restart";
            break;
        case FaultScope::Block:
            text += "@" + std::to_string(f.block);
            break;
    }
    return text;
}

// Every key but fault= holds one value: a second one would silently win over the first.
bool FirstTimeGiven(std::string_view item, std::vector<std::string_view>* seen,
                    std::string* error) {
    std::string_view key = item.substr(0, item.find('='));
    if (key == "fault") return true;
    // Both spellings count as one key, so "flavour=1,flavor=2" is refused as a key given twice.
    if (key == "flavor") key = "flavour";
    for (const std::string_view other : *seen) {
        if (other == key) return Fail(error, "key '" + std::string(key) + "' given twice");
    }
    // The stored views point into the description or at a string literal, and both outlive the
    // list.
    seen->push_back(key);
    return true;
}

}  // namespace

bool ParseLoggerDescription(std::string_view description, LoggerConfig* out, std::string* error) {
    LoggerConfig cfg;
    // Needed as a case of its own: the loop below would see one empty item and fail for want of
    // '='.
    if (description.empty()) {
        *out = cfg;
        return true;
    }
    std::string_view rest = description;
    std::vector<std::string_view> seen;
    while (true) {
        const size_t comma = rest.find(',');
        // ParseItem goes first, so a missing '=' or an unknown key is reported as such. A repeated
        // key has by then overwritten the earlier value, which does no harm because cfg is dropped
        // on failure.
        if (!ParseItem(rest.substr(0, comma), &cfg, error) ||
            !FirstTimeGiven(rest.substr(0, comma), &seen, error)) {
            *out = LoggerConfig{};
            return false;
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    *out = std::move(cfg);
    return true;
}

// Name, flavour and model are written in every case, the rest only where set. The order of the
// items is free, since the parser takes them in any order.
std::string FormatLoggerDescription(const LoggerConfig& config) {
    std::string text = "name=" + config.name + ",flavour=" + std::to_string(config.flavour) +
                       ",model=" + std::to_string(config.modelCode);
    const UpdateExpectations& e = config.expect;
    if (e.loadAddress) text += ",x=" + Hex(*e.loadAddress);
    if (e.valY) text += ",y=" + Hex(*e.valY);
    if (e.firstValue) text += ",e=" + Hex(*e.firstValue);
    // Written unsigned: a description with c=-1 comes back as c=4294967295, which ParseWord reads
    // as the same word.
    if (e.valC) text += ",c=" + std::to_string(*e.valC);
    if (e.versionNo) text += ",version=" + std::to_string(*e.versionNo);
    if (e.imageLength) text += ",length=" + std::to_string(*e.imageLength);
    const PresencePlan& p = config.presence;
    if (p.attachMs != 0) text += ",attach=" + std::to_string(p.attachMs);
    if (p.removeMs) text += ",remove=" + std::to_string(*p.removeMs);
    if (p.rebootMs) text += ",reboot=" + std::to_string(*p.rebootMs);
    if (p.replugMs) text += ",replug=" + std::to_string(*p.replugMs);
    if (!config.faults.empty()) {
        // Faults from several fault= items come out joined in one. Their order is kept, because
        // LoggerModel::Answer applies them in list order.
        text += ",fault=";
        for (size_t i = 0; i < config.faults.size(); ++i) {
            if (i != 0) text += "+";
            text += FaultText(config.faults[i]);
        }
    }
    return text;
}

// Returns a string literal, which the caller must not free. The kinds and ranges in it are written
// out by hand, so a change to kKinds needs a matching change here.
const char* LoggerDescriptionHelp() {
    return "Logger description: comma-separated key=value items\n"
           "  name=NAME        member name (A-Z a-z 0-9 _ - ., not starting with '.'; default "
           "kp63)\n"
           "  flavour=1|2      driver flavour (default 1)\n"
           "  model=N          model code 0..127 (default 26; 26 and 27 are KP/KN-63)\n"
           "  fault=F[+F...]   faults, may repeat (every other key is given once);\n"
           "                   F = KIND[:NUMBER][@WHERE]\n"
           "    WHERE: block index (0-based), probe or restart; none = every command\n"
           "    noanswer            no response\n"
           "    late:MS             response MS milliseconds late\n"
           "    zerofirst           64 zero bytes before the response\n"
           "    short[:N]           response cut to N bytes (1..63, default 10)\n"
           "    badnum              wrong data management number echo\n"
           "    badcode             wrong command code echo\n"
           "    status9 | status15 | status:N   that status byte\n"
           "    errcode[:N]         error code N at offset 12 of block answers (default 1)\n"
           "    refusecmd           the command frame's write fails\n"
           "    refuseblock         the data block's write fails\n"
           "    unplug@WHERE        the logger is gone after answering that command\n"
           "    noopen | nopipe     the driver | a pipe does not open (no @)\n"
           "  What the update must carry (the control file's values; each one not given is\n"
           "  learnt from block 0 or only checked for being plausible):\n"
           "  x=HEX            load address, the address of block 0 (#X#)\n"
           "  e=HEX            the first block's value (#E#)\n"
           "  y=HEX | c=N      the last block's values (#Y#, #C# decimal)\n"
           "  version=N        the last block's version number (1.02 is 102)\n"
           "  length=N         the image's length in bytes: fixes which block is the last\n"
           "  When it is on the bus (MS: milliseconds, at most 3600000; the device path stays\n"
           "  the same throughout):\n"
           "  attach=MS        plugged in MS after the start (default 0: there from the start)\n"
           "  remove=MS        taken out once it has received nothing for MS since it was\n"
           "                   plugged in, came back from its restart or last got a frame\n"
           "  reboot=MS        a restart command it accepts takes it off the bus for MS, then\n"
           "                   it is back, the same logger (without: it stays on the bus)\n"
           "  replug=MS        MS after it was taken out (remove= or fault unplug), a new\n"
           "                   logger of this description is plugged in at the same path;\n"
           "                   once. Its summary counts what both received\n"
           "  example: name=a,flavour=2,model=27,fault=status9@5\n"
           "  example: x=8000,e=5a5a,y=1234,c=77,version=102,length=38349\n"
           "  example: name=b,attach=3000,reboot=1500,remove=4000,replug=2000\n";
}

}  // namespace hxsim
