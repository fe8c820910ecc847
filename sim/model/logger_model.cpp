/*
 * Plays the logger's side of an update: sorts incoming writes by length and command code, compares
 * them with the expected frame, records them in received_ and queues the responses. A write-block
 * command gets no response of its own; OnWrite keeps it in pending_, and OnDataBlock checks it
 * against the block that follows and answers for both. Faults can make an open or a write fail,
 * alter a response, or mark the logger to vanish, which happens at the next open or write. One
 * mutex guards the state, and helpers such as OnBus, Answer and Note run with it held.
 */
#include "sim/model/logger_model.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace hxsim {
namespace {

const char* KindName(WriteKind kind) {
    switch (kind) {
        case WriteKind::Probe:
            return "probe";
        case WriteKind::WriteCmd:
            return "write-cmd";
        case WriteKind::DataBlock:
            return "block";
        case WriteKind::Restart:
            return "restart";
        case WriteKind::Other:
            break;
    }
    return "other";
}

// A 128-byte write is a data block only while a write-block command waits for it; otherwise it is
// Other, which OnWrite reports as a stray block.
WriteKind Classify(const uint8_t* data, uint32_t length, bool commandPending) {
    if (length == hx::kBlockSize && commandPending) return WriteKind::DataBlock;
    if (length != hx::kFrameSize) return WriteKind::Other;
    // Reading the code is in bounds only because the length has just been found to be that of a
    // full frame.
    switch (hx::FieldValue(data, hx::kCodeField)) {
        case hx::kCmdProbe:
            return WriteKind::Probe;
        case hx::kCmdWriteBlock:
            return WriteKind::WriteCmd;
        case hx::kCmdRestart:
            return WriteKind::Restart;
        default:
            return WriteKind::Other;
    }
}

// " and N more fields" when a frame has more than one wrong field.
std::string More(const FrameCheck& check) {
    // The first wrong field is already described in check.first, so one less is counted: two wrong
    // fields give " (and 1 more wrong field)", three give " (and 2 more wrong fields)".
    if (check.wrongFields <= 1) return {};
    return " (and " + std::to_string(check.wrongFields - 1) + " more wrong field" +
           (check.wrongFields > 2 ? "s)" : ")");
}

}  // namespace

// The stored image grows in whole blocks, so the padding of the last one is cut off here. With
// length 38349, 300 blocks hold 38400 bytes and 51 go. Without a last block, or when the stated
// length exceeds what arrived, the bytes come back uncut.
std::vector<uint8_t> Received::ImageBytes() const {
    std::vector<uint8_t> bytes = image;
    if (haveLast && last.lastFlag != 0 && last.imageLength <= bytes.size()) {
        bytes.resize(last.imageLength);
    }
    return bytes;
}

// Block indexes start at 0, so a last index of 299 asks for 300 blocks. A new transfer resets the
// block and checksum counts but not violations: a single violation keeps this false until
// ClearReceived.
bool Received::CompleteUpdate() const {
    return haveLast && last.lastFlag != 0 && checksumErrors == 0 && blocks == last.index + 1 &&
           restartAfterLast && violations == 0;
}

// faults_ and presence_ are built from config_, and Now() reads clock_, so config_ and clock_ must
// be declared before them: members are initialised in the order of their declaration.
LoggerModel::LoggerModel(LoggerConfig config, hx::Clock* clock)
    : config_(std::move(config)),
      clock_(clock),
      faults_(config_.faults),
      presence_(config_.presence, Now()) {}

// Without a clock of its own the model asks for the current one at each call rather than keeping
// it.
int64_t LoggerModel::Now() const {
    return (clock_ != nullptr ? *clock_ : hx::CurrentClock()).NowMs();
}

// After this the next write-block command counts as block 0 and the load address is learnt anew.
// What received_ has recorded stays.
void LoggerModel::ForgetTransfer() {
    pending_ = Pending{};
    nextBlockIndex_ = 0;
    transferOpen_ = false;
    loadAddress_.reset();
}

// Carries out an unplug that UnplugIfDue marked during an earlier write. Waiting for the next open
// or write lets the marked command be answered first.
void LoggerModel::UnplugNowIfDue() {
    if (!unplugDue_) return;
    unplugDue_ = false;
    present_ = false;
    Note("unplugged");
    // The presence plan has to hear of the removal, since replug= counts its time from there.
    presence_.Removed(Now());
}

// More than a query: it brings the presence plan up to the present time, notes each change since
// the last call and may drop the transfer. The logger is there only if both the plan and present_
// say so; present_ is what an unplug fault or SetPresent turns off.
bool LoggerModel::OnBus() {
    std::vector<PresenceChange> changes;
    const bool on = presence_.At(Now(), &changes);
    for (const PresenceChange change : changes) {
        Note(PresenceChangeText(change));
        if (change == PresenceChange::Replaced) {
            // The new logger has received nothing of a transfer; the counts go on.
            ForgetTransfer();
            // Undoes an earlier unplug fault. Without it present_ would stay false and the new
            // logger would never show up.
            present_ = true;
        }
    }
    return on && present_;
}

// Hands out a copy made under the lock, so the caller's view does not change while further writes
// come in.
Received LoggerModel::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Also drops an open transfer, cancels a marked unplug and plugs the logger in afresh. Faults and
// observer stay as they are.
void LoggerModel::ClearReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_ = Received{};
    ForgetTransfer();
    present_ = true;
    unplugDue_ = false;
    presence_.PlugIn(Now());
}

void LoggerModel::SetFaults(std::vector<Fault> faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = std::move(faults);
}

// The observer is called with the mutex held, so it must not call back into methods that lock it,
// such as Snapshot or Present: a std::mutex cannot be locked twice by one thread.
void LoggerModel::SetObserver(ModelObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

// Overrides an unplug that is still marked. Only plugging in is passed on to the presence plan;
// taking the logger out this way just clears present_.
void LoggerModel::SetPresent(bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    present_ = present;
    unplugDue_ = false;
    if (present) presence_.PlugIn(Now());
}

bool LoggerModel::Present() {
    std::lock_guard<std::mutex> lock(mutex_);
    return OnBus();
}

// NoOpen stops the device endpoint and NoPipe the other ones. The scope is not looked at, because
// ParseFault accepts these kinds only without a place.
bool LoggerModel::AllowOpen(hxlink::sim::Endpoint endpoint) {
    std::lock_guard<std::mutex> lock(mutex_);
    UnplugNowIfDue();
    if (!OnBus()) return false;
    for (const Fault& f : faults_) {
        if (f.kind == FaultKind::NoOpen && endpoint == hxlink::sim::Endpoint::Device) return false;
        if (f.kind == FaultKind::NoPipe && endpoint != hxlink::sim::Endpoint::Device) return false;
    }
    return true;
}

// A block place covers both the write-block command and its data block. Probe and restart come
// with blockIndex -1, and scope Every takes in writes of kind Other too.
bool LoggerModel::Applies(const Fault& fault, WriteKind kind, int32_t blockIndex) const {
    switch (fault.scope) {
        case FaultScope::Every:
            return true;
        case FaultScope::Probe:
            return kind == WriteKind::Probe;
        case FaultScope::Restart:
            return kind == WriteKind::Restart;
        case FaultScope::Block:
            return (kind == WriteKind::WriteCmd || kind == WriteKind::DataBlock) &&
                   blockIndex == fault.block;
    }
    return false;
}

void LoggerModel::Note(const std::string& line) {
    if (observer_) observer_(line);
}

// Only sets the mark. OnWrite and OnDataBlock call it for probes, restarts and data blocks but not
// for write-block commands, so "unplug@5" strikes after the data block of block 5 has been
// answered.
void LoggerModel::UnplugIfDue(WriteKind kind, int32_t blockIndex) {
    for (const Fault& f : faults_) {
        if (f.kind == FaultKind::Unplug && f.scope != FaultScope::Every &&
            Applies(f, kind, blockIndex)) {
            unplugDue_ = true;
        }
    }
}

void LoggerModel::Violation(int64_t frame, const std::string& what, const std::string& words) {
    const std::string text = "frame " + std::to_string(frame) + " (" + what + "): " + words;
    // The count is tested before it goes up, so only the first violation's text is kept; later
    // ones are counted and noted.
    if (received_.violations++ == 0) received_.firstViolation = text;
    Note("violation: " + text);
}

// Answers "not accepted" without applying any response faults, unlike Answer.
void LoggerModel::Refuse(const uint8_t* data, uint32_t length,
                         std::vector<hxlink::sim::Reply>& replies) {
    std::vector<uint8_t> rsp(hx::kFrameSize, 0);
    // Echo what the frame holds of code and number.
    for (const hx::FrameField& field : {hx::kCodeField, hx::kMngNoField}) {
        // Copies a field only if it lies wholly inside what was received. This also lets the
        // caller pass a null pointer with length 0, as for a stray block.
        if (length >= field.End()) hx::SetField(rsp.data(), field, hx::FieldValue(data, field));
    }
    hx::SetField(rsp.data(), hx::kStatusField, hx::kStatusNotAccepted);
    replies.push_back({std::move(rsp), 0});
}

// Builds the correct response, then lets the faults change it in list order. Of two late faults
// the last one counts, while badnum given twice adds 2 to the number. The result says whether the
// response, as finally sent, accepts the command.
bool LoggerModel::Answer(WriteKind kind, int32_t blockIndex, const uint8_t* cmd,
                         std::vector<hxlink::sim::Reply>& replies, bool checksumOk, bool refuse) {
    std::vector<uint8_t> rsp(hx::kFrameSize, 0);
    uint8_t* const out = rsp.data();
    const uint32_t number = hx::FieldValue(cmd, hx::kMngNoField);
    hx::SetField(out, hx::kCodeField, hx::FieldValue(cmd, hx::kCodeField));
    hx::SetField(out, hx::kStatusField, refuse ? hx::kStatusNotAccepted : hx::kStatusAck);
    hx::SetField(out, hx::kMngNoField, number);
    // A refusal carries nothing else.
    if (!refuse && kind == WriteKind::Probe) {
        hx::SetField(out, hx::kResWordField, hx::ModelWord(config_.modelCode));
    } else if (!refuse && kind == WriteKind::DataBlock && !checksumOk) {
        hx::SetField(out, hx::kErrorCodeField, 1);  // what a logger says to a corrupted block
    }

    bool answer = true;
    bool zeroFirst = false;
    uint32_t delayMs = 0;
    size_t keep = hx::kFrameSize;
    for (const Fault& f : faults_) {
        if (!Applies(f, kind, blockIndex)) continue;
        switch (f.kind) {
            case FaultKind::NoAnswer:
                answer = false;
                break;
            case FaultKind::Late:
                delayMs = f.value;
                break;
            case FaultKind::ZeroFirst:
                zeroFirst = true;
                break;
            case FaultKind::Short:
                keep = f.value;
                break;
            case FaultKind::WrongNumber:
                hx::SetField(out, hx::kMngNoField, hx::FieldValue(out, hx::kMngNoField) + 1);
                break;
            case FaultKind::WrongCode:
                hx::SetField(out, hx::kCodeField, hx::FieldValue(out, hx::kCodeField) ^ 0x80);
                break;
            case FaultKind::Status:
                hx::SetField(out, hx::kStatusField, f.value);
                break;
            case FaultKind::ErrorCode:
                if (kind == WriteKind::DataBlock) hx::SetField(out, hx::kErrorCodeField, f.value);
                break;
            // The remaining kinds act elsewhere: refused writes in OnWrite, unplug in UnplugIfDue,
            // failed opens in AllowOpen.
            default:
                break;
        }
    }
    if (!answer) {
        Note(std::string("  no answer to ") + KindName(kind));
        return false;
    }
    // Decodes the response after the faults have changed it, so the model's idea of the transfer
    // follows what the host gets to see. With "status9@5" block 5 counts as not accepted and the
    // transfer closes. A late but otherwise good response still counts as accepted.
    const hx::ResponseFields answered = hx::DecodeResponse(out);
    const bool accepted = keep == hx::kFrameSize &&
                          answered.code == hx::FieldValue(cmd, hx::kCodeField) &&
                          answered.status == hx::kStatusAck && answered.dataMngNo == number &&
                          (kind != WriteKind::DataBlock || answered.errorCode == 0);
    // Both responses carry the same delay; their order in replies is what puts the zero frame
    // first.
    if (zeroFirst) replies.push_back({std::vector<uint8_t>(hx::kFrameSize, 0), delayMs});
    if (keep >= 1 && keep < hx::kFrameSize) rsp.resize(keep);
    replies.push_back({std::move(rsp), delayMs});
    return accepted;
}

void LoggerModel::OnDataBlock(const uint8_t* data, std::vector<hxlink::sim::Reply>& replies) {
    BlockFields& f = pending_.fields;
    // Cleared before either way out, so the next 128-byte write needs a new command. The fields
    // stay readable through f.
    pending_.active = false;
    // The answer echoes the command that announced this block.
    uint8_t cmd[hx::kFrameSize] = {};
    // Rebuilds just the code and the number, the two fields that Answer reads from a command.
    hx::SetField(cmd, hx::kCodeField, hx::kCmdWriteBlock);
    hx::SetField(cmd, hx::kMngNoField, f.dataMngNo);
    char line[160];
    // The command was already found wrong. Its block is answered with a refusal and is neither
    // stored nor counted, and the closed transfer makes the next command block 0.
    if (pending_.refused) {
        transferOpen_ = false;
        std::snprintf(line, sizeof line, "block %d refused", static_cast<int>(f.index));
        Note(line);
        Answer(WriteKind::DataBlock, f.index, cmd, replies, true, true);
        UnplugIfDue(WriteKind::DataBlock, f.index);
        return;
    }
    const FrameCheck sum = CheckChecksum(pending_.cmd, data);
    f.checksumOk = sum.Ok();
    if (!f.checksumOk) {
        ++received_.checksumErrors;
        Violation(pending_.frame, "write-block command of block " + std::to_string(f.index),
                  sum.first + " (expected: the byte sum of its data block, frame " +
                      std::to_string(received_.frames) + ")");
    }
    if (received_.haveFirst) {
        // Unsigned on purpose: with load address 0x8000, block 1 at 0x8080 gives 128, while
        // 0x7f80, below the start, wraps to 0xffffff80 and fails the limit.
        const uint32_t offset = f.address - received_.loadAddress;
        // Blocks land at their address; anything absurdly far off is only counted.
        if (offset <= (1u << 28)) {
            // Grows the image only when the block reaches past its end; a gap left by a skipped
            // address is filled with zeros.
            if (received_.image.size() < offset + hx::kBlockSize)
                received_.image.resize(offset + hx::kBlockSize, 0);
            for (uint32_t i = 0; i < hx::kBlockSize; ++i) received_.image[offset + i] = data[i];
        }
    }
    // A block with a bad checksum is stored and counted as well; CompleteUpdate tests
    // checksumErrors separately.
    ++received_.blocks;
    received_.haveLast = true;
    received_.last = f;
    std::snprintf(line, sizeof line, "block %d at 0x%08x sum %s%s", static_cast<int>(f.index),
                  static_cast<unsigned>(f.address), f.checksumOk ? "ok" : "BAD",
                  f.lastFlag != 0 ? " (last)" : "");
    Note(line);
    const bool accepted = Answer(WriteKind::DataBlock, f.index, cmd, replies, f.checksumOk, false);
    // With length= given, the expected length decides which block is the last; without it the
    // frame's own flag is believed.
    const bool last = ExpectLast(config_.expect, f.index).value_or(f.lastFlag != 0);
    // A transfer the logger refused or finished starts again at block 0.
    transferOpen_ = accepted && !last;
    UnplugIfDue(WriteKind::DataBlock, f.index);
}

// Handles one write from the host. outcome.fail means that the write itself fails, whereas a
// refusal is a successful write followed by a "not accepted" response.
hxlink::sim::WriteOutcome LoggerModel::OnWrite(const uint8_t* data, uint32_t length,
                                               std::vector<hxlink::sim::Reply>& replies) {
    std::lock_guard<std::mutex> lock(mutex_);
    hxlink::sim::WriteOutcome outcome;
    UnplugNowIfDue();
    if (!OnBus()) {
        outcome.fail = true;
        return outcome;
    }
    // Restarts the idle time that remove= measures, even if a fault then refuses the write.
    presence_.Busy(Now());
    const int64_t frame = ++received_.frames;

    // A write-block command whose data block does not come is refused before anything else.
    if (pending_.active && length != hx::kBlockSize) {
        Violation(frame, std::to_string(length) + "-byte write",
                  "expected the 128-byte data block of the write-block command in frame " +
                      std::to_string(pending_.frame));
        // Must be cleared before Classify and the code after it, which would otherwise still see a
        // command waiting. The refusal queued here comes ahead of any response to the present
        // write.
        pending_.active = false;
        transferOpen_ = false;
        Refuse(pending_.cmd, hx::kFrameSize, replies);
    }

    WriteRecord record;
    record.kind = Classify(data, length, pending_.active);
    record.bytes.assign(data, data + length);
    const WriteKind kind = record.kind;

    int32_t blockIndex = -1;
    if (kind == WriteKind::WriteCmd) {
        // The index is the logger's own count, not something read from the frame. With no transfer
        // open, any write-block command is taken as block 0.
        blockIndex = transferOpen_ ? nextBlockIndex_ : 0;
    } else if (kind == WriteKind::DataBlock) {
        blockIndex = pending_.fields.index;
    }

    for (const Fault& f : faults_) {
        if (!Applies(f, kind, blockIndex)) continue;
        if ((f.kind == FaultKind::RefuseCmd && kind != WriteKind::DataBlock) ||
            (f.kind == FaultKind::RefuseBlock && kind == WriteKind::DataBlock)) {
            record.refused = true;
        }
    }
    if (record.refused) {
        outcome.fail = true;
        // A refused data block takes its command with it: sending the block again alone would make
        // it a stray one.
        if (kind == WriteKind::DataBlock) pending_.active = false;
        if (kind == WriteKind::DataBlock || kind == WriteKind::WriteCmd) transferOpen_ = false;
        // Refused writes are kept in the record with their mark, but they skip the counting and
        // checking below.
        received_.writes.push_back(std::move(record));
        Note(std::string(KindName(kind)) + " refused");
        return outcome;
    }
    received_.writes.push_back(std::move(record));

    switch (kind) {
        case WriteKind::Probe: {
            ++received_.probes;
            // A probe ends an open transfer, so the next write-block command is block 0.
            transferOpen_ = false;
            Note("probe");
            const FrameCheck check = CheckProbe(data);
            if (!check.Ok()) Violation(frame, "probe", check.first + More(check));
            Answer(kind, -1, data, replies, true, !check.Ok());
            UnplugIfDue(kind, -1);
            break;
        }
        case WriteKind::Restart: {
            ++received_.restarts;
            Note("restart");
            FrameCheck check = CheckRestart(data);
            // Counting this as a wrong field makes the restart refused like any badly formed one.
            // Once block 4 has been accepted and was not the last, the text names block 5 as due.
            if (transferOpen_) {
                check.Wrong("restart while block " + std::to_string(nextBlockIndex_) +
                            " of the transfer is still due");
            }
            // Set anew by each restart that gets this far, so a later faulty one turns it back to
            // false.
            received_.restartAfterLast =
                check.Ok() && received_.haveLast && received_.last.lastFlag != 0;
            transferOpen_ = false;
            if (!check.Ok()) {
                Violation(frame, "restart", check.first + More(check));
                // Only a wrong restart gets a response. An accepted one gets none, and Restarted
                // tells whether it takes the logger off the bus.
                Refuse(data, length, replies);
            } else if (presence_.Restarted(Now())) {
                Note(PresenceChangeText(PresenceChange::Left));
            }
            UnplugIfDue(kind, -1);
            break;
        }
        case WriteKind::WriteCmd: {
            const BlockFields fields{hx::DecodeCommand(data), blockIndex, false};
            if (blockIndex == 0) {
                // The address to check against, from x= if given. received_.loadAddress below
                // takes what the frame says instead, because the image offsets count from where
                // block 0 really went.
                loadAddress_ =
                    config_.expect.loadAddress ? *config_.expect.loadAddress : fields.address;
                ++received_.transfers;
                received_.blocks = 0;
                received_.checksumErrors = 0;
                received_.image.clear();
                received_.haveFirst = true;
                received_.first = fields;
                received_.loadAddress = fields.address;
                received_.haveLast = false;
                received_.restartAfterLast = false;
            }
            BlockContext context;
            context.index = blockIndex;
            context.loadAddress = loadAddress_;
            context.expect = config_.expect;
            // The checksum field has to wait for OnDataBlock, since the bytes it sums have not
            // arrived yet.
            const FrameCheck check = CheckWriteCmd(data, context);
            if (!check.Ok()) {
                Violation(frame, "write-block command of block " + std::to_string(blockIndex),
                          check.first + More(check));
            }
            nextBlockIndex_ = blockIndex + 1;
            pending_.active = true;
            // The verdict is only stored: the host learns of a refusal after it has sent the data
            // block.
            pending_.refused = !check.Ok();
            pending_.frame = frame;
            // Copied because the checksum is compared during the next write, when the caller's
            // buffer may be gone.
            std::memcpy(pending_.cmd, data, hx::kFrameSize);
            pending_.fields = fields;
            break;
        }
        case WriteKind::DataBlock:
            OnDataBlock(data, replies);
            break;
        case WriteKind::Other:
            transferOpen_ = false;
            // A block of this length gets here only when no command was waiting, as Classify would
            // otherwise have called it a data block.
            if (length == hx::kBlockSize) {
                ++received_.strayBlocks;
                Note("stray 128-byte block");
                Violation(frame, "data block", "no write-block command came before it");
                Refuse(nullptr, 0, replies);  // nothing to echo
                break;
            } else if (length == hx::kFrameSize) {
                Note("unknown command");
                char words[80];
                std::snprintf(words, sizeof words,
                              "byte 0 (code): 0x%02x is no command (0x%02x, 0x%02x or 0x%02x)",
                              static_cast<unsigned>(data[0]), unsigned{hx::kCmdProbe},
                              unsigned{hx::kCmdWriteBlock}, unsigned{hx::kCmdRestart});
                Violation(frame, "command", words);
            } else {
                Note("transfer of unexpected length");
                Violation(frame, std::to_string(length) + "-byte write",
                          "expected a 64-byte command frame or a 128-byte data block");
            }
            Refuse(data, length, replies);
            break;
    }
    return outcome;
}

// Records the control request and reports success with no output bytes. It fails only when the
// logger is off the bus.
bool LoggerModel::OnControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                            uint32_t outSize, uint32_t* returned, uint32_t* error) {
    (void)out, (void)outSize;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OnBus()) {
        *returned = 0;
        *error = 31;  // ERROR_GEN_FAILURE
        return false;
    }
    presence_.Busy(Now());
    ControlRecord record;
    record.code = code;
    if (in != nullptr) record.input.assign(in, in + inSize);
    received_.controls.push_back(std::move(record));
    char line[64];
    std::snprintf(line, sizeof line, "control 0x%06x", static_cast<unsigned>(code));
    Note(line);
    *returned = 0;
    return true;
}

}  // namespace hxsim
