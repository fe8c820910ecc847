// A KP/KN-63 logger as the updater sees it: answers the probe (0x58), write-block (0xD7) and
// restart (0xC2) commands, keeps what it received, and misbehaves on request.
// Portable: no OS calls, so both simulators (POSIX and Windows) and the unit tests serve it.
// Every public member is thread-safe (one internal lock).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "formats/frame_layout.h"
#include "link/clock.h"
#include "sim/device/sim_device.h"
#include "sim/model/frame_check.h"
#include "sim/model/presence.h"

namespace hxsim {

// What can go wrong with a logger. See logger_description.h for the text names.
enum class FaultKind {
    NoAnswer,     // no response frame at all
    Late,         // the response comes value ms after the command
    ZeroFirst,    // 64 zero bytes go out before the response
    Short,        // the response is cut to value bytes (1..63)
    WrongNumber,  // dataMngNo echo is off by one
    WrongCode,    // code echo is wrong
    Status,       // status byte is value (9 recording, 15 not accepted, others unknown)
    ErrorCode,    // u16 error code value at offset 12 (write-block answers only)
    RefuseCmd,    // the write of the 64-byte command frame fails
    RefuseBlock,  // the write of the 128-byte data block fails
    Unplug,       // after answering the scoped command the logger is gone: its next write or
                  // open fails, and Present() is false from then on
    NoOpen,       // opening the logger's driver fails
    NoPipe,       // opening one of its pipes fails
};

// Which commands a fault concerns.
enum class FaultScope {
    Every,    // every command (and every open, for NoOpen/NoPipe)
    Probe,    // probe commands only
    Block,    // the write-block command of block index `block` only
    Restart,  // restart commands only
};

struct Fault {
    FaultKind kind = FaultKind::NoAnswer;
    FaultScope scope = FaultScope::Every;
    int32_t block = 0;   // for FaultScope::Block: the block index (0-based, per transfer)
    uint32_t value = 0;  // delay ms, byte count, status or error code (see FaultKind)
};

struct LoggerConfig {
    std::string name = "kp63";  // member name under the interface class (no '\', no leading '.')
    int flavour = 1;            // driver flavour: 1 first, 2 second
    uint32_t modelCode = 26;    // 7-bit model code in the probe answer (26, 27: the target family)
    std::vector<Fault> faults;  // applied in order
    UpdateExpectations expect;  // what the update must carry (values not given are learnt)
    PresencePlan presence;      // when it is on the bus
};

// The fields of one write-block command as the logger read them.
struct BlockFields : hx::CommandFields {
    int32_t index = -1;  // block index within its transfer (0 for the command with dataMngNo 100)
    bool checksumOk = false;  // the data block's byte sum matched
};

enum class WriteKind { Probe, WriteCmd, DataBlock, Restart, Other };

// One transfer on the write pipe, in arrival order.
struct WriteRecord {
    WriteKind kind = WriteKind::Other;
    std::vector<uint8_t> bytes;
    bool refused = false;  // a fault made the write fail
};

struct ControlRecord {
    uint32_t code = 0;
    std::vector<uint8_t> input;
};

// Everything the logger received. The image part concerns the latest transfer: a write-block
// command with dataMngNo 100 (block 0) starts a new one.
struct Received {
    std::vector<WriteRecord> writes;      // every write, every transfer
    std::vector<ControlRecord> controls;  // every device I/O control (vendor requests)
    int32_t probes = 0;
    int32_t restarts = 0;
    int32_t transfers = 0;  // write-block commands with dataMngNo 100 seen
    int32_t blocks = 0;     // data blocks of the latest transfer that matched a command
    int32_t checksumErrors = 0;
    int32_t strayBlocks = 0;  // 128-byte writes that did not follow a write-block command
    bool haveFirst = false;
    BlockFields first;  // first write-block command of the latest transfer
    bool haveLast = false;
    BlockFields last;               // most recent write-block command (check lastFlag)
    uint32_t loadAddress = 0;       // first.address
    std::vector<uint8_t> image;     // blocks placed at (address - loadAddress), whole blocks
    bool restartAfterLast = false;  // a restart came after a block with lastFlag set
    int64_t frames = 0;             // writes received, the first is frame 1
    int64_t violations = 0;         // writes the logger refused for breaking the protocol
    std::string firstViolation;     // the first of them in words ("" when none)

    // The image cut to the last block's imageLength when a last block arrived, else as is.
    std::vector<uint8_t> ImageBytes() const;
    // Whether the latest transfer ran to a last block, every checksum held, a restart followed,
    // and no frame broke the protocol.
    bool CompleteUpdate() const;
};

// One-line descriptions of what the logger saw, e.g. for a simulator's console.
using ModelObserver = std::function<void(const std::string& line)>;

class LoggerModel : public hxlink::sim::Device {
  public:
    // The presence plan counts from now on clock (nullptr: the current clock at each read).
    explicit LoggerModel(LoggerConfig config, hx::Clock* clock = nullptr);

    const LoggerConfig& Config() const { return config_; }

    // A copy of what arrived so far.
    Received Snapshot() const;
    // Forgets what arrived and plugs the logger back in; the faults and the plan stay.
    void ClearReceived();
    // Replaces the faults (e.g. between two attempts of a test).
    void SetFaults(std::vector<Fault> faults);
    // Called with one line per frame, block, restart and control request, under the model's
    // lock: the observer must not call back into the model.
    void SetObserver(ModelObserver observer);
    // Unplugs or replugs the logger by hand (a replug ends any wait of the presence plan).
    void SetPresent(bool present);

    // hxlink::sim::Device
    bool Present() override;
    bool AllowOpen(hxlink::sim::Endpoint endpoint) override;
    hxlink::sim::WriteOutcome OnWrite(const uint8_t* data, uint32_t length,
                                      std::vector<hxlink::sim::Reply>& replies) override;
    bool OnControl(uint32_t code, const uint8_t* in, uint32_t inSize, uint8_t* out,
                   uint32_t outSize, uint32_t* returned, uint32_t* error) override;

  private:
    struct Pending {
        bool active = false;
        bool refused = false;  // the command broke the protocol: its block gets a refusal
        int64_t frame = 0;     // the command's frame number
        uint8_t cmd[hx::kFrameSize] = {};
        BlockFields fields;
    };

    bool Applies(const Fault& fault, WriteKind kind, int32_t blockIndex) const;
    // Queues the answer to cmd (faults applied); true when it is a plain acceptance.
    bool Answer(WriteKind kind, int32_t blockIndex, const uint8_t* cmd,
                std::vector<hxlink::sim::Reply>& replies, bool checksumOk, bool refuse);
    // The answer to a frame that broke the protocol: its code and number echoed, status 15.
    void Refuse(const uint8_t* data, uint32_t length, std::vector<hxlink::sim::Reply>& replies);
    void Violation(int64_t frame, const std::string& what, const std::string& words);
    void OnDataBlock(const uint8_t* data, std::vector<hxlink::sim::Reply>& replies);
    void UnplugIfDue(WriteKind kind, int32_t blockIndex);
    // An unplug that fell due takes effect.
    void UnplugNowIfDue();
    // Whether the logger is on the bus now, noting what the presence plan changed meanwhile.
    bool OnBus();
    // A new logger in the same place: nothing of a transfer is open.
    void ForgetTransfer();
    int64_t Now() const;
    void Note(const std::string& line);

    const LoggerConfig config_;
    hx::Clock* const clock_;
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    ModelObserver observer_;
    Received received_;
    Pending pending_;
    int32_t nextBlockIndex_ = 0;
    bool transferOpen_ = false;            // blocks accepted, the last one still due
    std::optional<uint32_t> loadAddress_;  // given, or learnt from block 0
    bool present_ = true;                  // not pulled out by a fault or by hand
    bool unplugDue_ = false;               // gone at the next write
    Presence presence_;
};

}  // namespace hxsim
