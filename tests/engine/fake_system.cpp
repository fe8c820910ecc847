/*
 * Plays the engine's system layer in memory: a test plants files, the engine reads them through
 * the same object, and the bytes it writes to the mailslot are kept as raw records to be decoded
 * afterwards. One mutex guards the files, records and counters; the logger lock is an atomic flag
 * instead. The mutex is not recursive, so a method that holds it must not call another that takes
 * it.
 */
#include "tests/engine/fake_system.h"

#include <cstring>

#include "engine/trace.h"
#include "res/string_table.h"

namespace hxtest {

void FakeSystem::PutFile(const std::u16string& path, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    File f;
    // Taken before the move empties the vector; ReadFileWhole compares this size with its limit.
    f.size = bytes.size();
    f.bytes = std::move(bytes);
    files_[path] = std::move(f);
}

void FakeSystem::PutFile(const std::u16string& path, const std::string& text) {
    PutFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void FakeSystem::PutHugeFile(const std::u16string& path, uint64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    File f;
    // No bytes are stored, so a read whose limit is this size or more succeeds with an empty
    // buffer.
    f.size = size;
    files_[path] = std::move(f);
}

void FakeSystem::PutUnreadableFile(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    File f;
    // The size stays 0, so this flag alone makes the read fail, while FileExists still finds the
    // file.
    f.unreadable = true;
    files_[path] = std::move(f);
}

void FakeSystem::RemoveFile(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
}

std::vector<std::vector<uint8_t>> FakeSystem::Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<hx::TraceRecord> FakeSystem::Traces() const {
    std::vector<hx::TraceRecord> out;
    // Records() hands out a copy, so decoding runs without the lock.
    for (const auto& r : Records()) out.push_back(DecodeRecord(r));
    return out;
}

std::vector<std::u16string> FakeSystem::TraceMessages() const {
    std::vector<std::u16string> out;
    for (const auto& t : Traces()) out.push_back(t.message);
    return out;
}

int FakeSystem::MailslotOpens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mailslotOpens_;
}

int FakeSystem::OpenMailslots() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openMailslots_;
}

size_t FakeSystem::LastMaxBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastMaxBytes_;
}

std::vector<std::u16string> FakeSystem::ReadPaths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readPaths_;
}

void FakeSystem::ClearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
}

std::u16string FakeSystem::ModuleFileName() {
    return moduleFileName;
}

// As the shell does it: drop the last component and its backslash, but keep a drive's root.
std::u16string FakeSystem::RemoveFileSpec(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return {};
    // C:\a.txt has its last backslash at index 2 and keeps the root with it; C:\Kit\a.txt has it
    // at 6 and gives C:\Kit without one.
    if (slash == 2 && path.size() >= 3 && path[1] == u':') return path.substr(0, 3);
    return path.substr(0, slash);
}

bool FakeSystem::FileExists(const std::u16string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.count(path) != 0;
}

int FakeSystem::ReadFileWhole(const std::u16string& path, size_t maxBytes,
                              std::vector<uint8_t>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Noted before the lookup, so attempts on absent files are listed too.
    readPaths_.push_back(path);
    lastMaxBytes_ = maxBytes;
    out.clear();
    auto it = files_.find(path);
    if (it == files_.end()) return -1;
    // -2 means there but not readable within the limit, -1 absent. A file of exactly maxBytes is
    // read.
    if (it->second.unreadable || it->second.size > maxBytes) return -2;
    out = it->second.bytes;
    return 0;
}

intptr_t FakeSystem::MailslotOpen(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!mailslotPresent || name != hx::kTraceMailslot) return -1;
    // This count is not lowered by a close, the next one is, so a test can tell opens made from
    // handles still open.
    ++mailslotOpens_;
    ++openMailslots_;
    return nextHandle_++;
}

bool FakeSystem::MailslotWrite(intptr_t, const void* data, uint32_t length, uint32_t* written) {
    std::lock_guard<std::mutex> lock(mutex_);
    *written = 0;
    if (mailslotWriteFails) return false;
    const uint32_t n = length < mailslotWriteLimit ? length : mailslotWriteLimit;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The whole record is kept even when fewer bytes are reported: length 200 with a limit of 10
    // stores 200 and reports 10.
    records_.emplace_back(bytes, bytes + length);
    *written = n;
    return true;
}

void FakeSystem::MailslotClose(intptr_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    --openMailslots_;
}

std::u16string FakeSystem::LoadString(int id) {
    return hx::TableString(id);
}

intptr_t FakeSystem::LockLoggers(hx::LockFailure* why) {
    if (lockCannotBeHad) {
        *why = *lockCannotBeHad;
        return -1;
    }
    // exchange tests and takes the lock in one step; if another copy holds it, the short circuit
    // leaves lockHeld as it was.
    if (otherCopyHoldsLock || lockHeld.exchange(true)) {
        *why = {hx::LockFault::Busy, u"", 0};
        return -1;
    }
    return 1;
}

void FakeSystem::UnlockLoggers(intptr_t token) {
    // A failed LockLoggers gave -1, which must not free a lock that somebody else holds.
    if (token == 1) lockHeld = false;
}

void FakeSystem::HoldForWriting(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() != builtOn_) writingChangedElsewhere = true;
    writingHeld = on;
    writingChanges_.push_back(on);
}

std::vector<bool> FakeSystem::WritingChanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writingChanges_;
}

hx::TraceRecord DecodeRecord(const std::vector<uint8_t>& record) {
    hx::TraceRecord decoded;
    // A failed decode returns a fresh record, not one that may be half filled.
    if (!hx::DecodeTraceRecord(record.data(), record.size(), decoded)) return {};
    return decoded;
}

std::u16string U16(const std::string& ascii) {
    std::u16string out;
    // Through unsigned char, so byte 0xE9 becomes 0x00E9 and not 0xFFE9 where char is signed.
    for (char c : ascii) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

std::string Narrow(const std::u16string& text) {
    return hx::Utf16ToUtf8(text);
}

}  // namespace hxtest
