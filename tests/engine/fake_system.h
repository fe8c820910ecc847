// An engine system layer for the engine's and the dialog's tests: files in memory, trace
// records, the logger lock and the writing hold recorded; and the dialog object the engine sees,
// with the worker's messages recorded.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/system.h"
#include "formats/trace_record.h"

namespace hxtest {

// The dialog's data without a dialog: the worker's messages are only recorded, by text number.
class FakeDialog final : public UpdateDialogData {
  public:
    void Warning(int textId) override {
        std::lock_guard<std::mutex> lock(mutex_);
        warnings_.push_back(textId);
    }
    // The warnings since the last call, in order.
    std::vector<int> TakeWarnings() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(warnings_, {});
    }

  private:
    std::mutex mutex_;
    std::vector<int> warnings_;
};

class FakeSystem final : public hx::EngineSystem {
  public:
    // Set by tests before use.
    std::u16string moduleFileName = u"C:\\Kit\\KPKN63Update.exe";
    bool mailslotPresent = true;
    bool mailslotWriteFails = false;
    uint32_t mailslotWriteLimit = UINT32_MAX;  // bytes a write reports at most
    bool sha256Fails = false;                  // otherwise the platform's SHA-256

    void PutFile(const std::u16string& path, std::vector<uint8_t> bytes);
    void PutFile(const std::u16string& path, const std::string& text);
    // A file that opens but reports this many bytes (only its size matters).
    void PutHugeFile(const std::u16string& path, uint64_t size);
    // A file that opens but whose read fails.
    void PutUnreadableFile(const std::u16string& path);
    void RemoveFile(const std::u16string& path);

    std::vector<std::vector<uint8_t>> Records() const;
    std::vector<hx::TraceRecord> Traces() const;
    std::vector<std::u16string> TraceMessages() const;
    int MailslotOpens() const;
    int OpenMailslots() const;
    size_t LastMaxBytes() const;
    std::vector<std::u16string> ReadPaths() const;
    void ClearRecords();

    // hx::EngineSystem
    std::u16string ModuleFileName() override;
    std::u16string RemoveFileSpec(const std::u16string& path) override;
    bool FileExists(const std::u16string& path) override;
    int ReadFileWhole(const std::u16string& path, size_t maxBytes,
                      std::vector<uint8_t>& out) override;
    intptr_t MailslotOpen(const std::u16string& name) override;
    bool MailslotWrite(intptr_t handle, const void* data, uint32_t length,
                       uint32_t* written) override;
    void MailslotClose(intptr_t handle) override;
    std::u16string LoadString(int id) override;
    // The machine-wide logger lock, in memory: another copy may be made to hold it.
    intptr_t LockLoggers(hx::LockFailure* why) override;
    void UnlockLoggers(intptr_t token) override;
    int MissingResource() override { return missingResource; }
    bool Sha256(const uint8_t* data, size_t size, hx::Sha256Digest& digest) override {
        return !sha256Fails && hx::EngineSystem::Sha256(data, size, digest);
    }
    // The writing hold: held now or not, every change in order, and whether any change came
    // from a thread other than the one that built this system (Windows keeps it per thread).
    void HoldForWriting(bool on) override;
    std::vector<bool> WritingChanges() const;
    std::atomic<bool> writingHeld{false};
    std::atomic<bool> writingChangedElsewhere{false};

    std::atomic<bool> lockHeld{false};  // by this program
    std::atomic<bool> otherCopyHoldsLock{false};
    // Set: the lock cannot be had at all, for this reason (test thread only).
    std::optional<hx::LockFailure> lockCannotBeHad;
    // What MissingResource() answers (test thread only).
    int missingResource = 0;

  private:
    const std::thread::id builtOn_ = std::this_thread::get_id();
    std::vector<bool> writingChanges_;
    struct File {
        std::vector<uint8_t> bytes;
        uint64_t size = 0;
        bool unreadable = false;
    };
    mutable std::mutex mutex_;
    std::map<std::u16string, File> files_;
    std::vector<std::u16string> readPaths_;
    size_t lastMaxBytes_ = 0;
    std::vector<std::vector<uint8_t>> records_;
    int mailslotOpens_ = 0;
    int openMailslots_ = 0;
    intptr_t nextHandle_ = 100;
};

// A written record decoded; one of another size gives an empty record.
hx::TraceRecord DecodeRecord(const std::vector<uint8_t>& record);
std::u16string U16(const std::string& ascii);
std::string Narrow(const std::u16string& text);  // for failure messages

}  // namespace hxtest
