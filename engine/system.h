// The engine's few platform needs, behind one small interface with a Win32 and a POSIX side.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hx {

// Why the machine-wide logger lock was not taken.
enum class LockFault {
    Busy,          // another copy holds it
    Missing,       // what is locked does not exist
    WrongKind,     // something that cannot be locked lies at its name
    NoPermission,  // this user may not open it
    TooManyFiles,  // no descriptor or handle could be had
    NoMemory,
    Other,  // the system's error number says what
};
struct LockFailure {
    LockFault fault = LockFault::Busy;
    std::u16string where;  // what could not be locked (a folder, the mutex's name)
    int error = 0;         // the system's error number
};

// The platform's machine-wide logger lock (named mutex on Windows, the device folders on POSIX),
// in the platform's system layer. A token (>= 0), or -1 with *why filled in.
intptr_t PlatformLockLoggers(LockFailure* why);
void PlatformUnlockLoggers(intptr_t token);
// 0 when the platform has what an update needs at once; otherwise the string-table text that
// names what is short.
int PlatformMissingResource();
// The platform's side of EngineSystem::HoldForWriting (posix/system.cpp, win32/writing_hold.cpp).
void PlatformHoldForWriting(bool on);

using Sha256Digest = std::array<uint8_t, 32>;
// SHA-256 with the platform's own library (BCrypt on Windows, libcrypto on POSIX); false when it
// could not be computed.
bool PlatformSha256(const uint8_t* data, size_t size, Sha256Digest& digest);

// An uncompressed P-256 public key (0x04, X, Y) and an ECDSA signature as the raw pair r, s (each
// 32 bytes, big-endian).
using P256PublicKey = std::array<uint8_t, 65>;
using P256Signature = std::array<uint8_t, 64>;
enum class SignatureCheck {
    Valid,
    Invalid,  // the signature is not the key's over this digest
    Error,    // it could not be checked (the key or the provider could not be had)
};
// ECDSA P-256 over a SHA-256 digest with the platform's own library (BCrypt on Windows, libcrypto
// on POSIX).
SignatureCheck PlatformVerifyP256(const P256PublicKey& key, const Sha256Digest& digest,
                                  const P256Signature& signature);

class EngineSystem {
  public:
    virtual ~EngineSystem() = default;

    // Full path of the running program's file, whole however long it is (the engine decides
    // what a path that does not fit its buffers means).
    virtual std::u16string ModuleFileName() = 0;
    // The shell's "remove the last path component" (PathRemoveFileSpecW) on a module path.
    virtual std::u16string RemoveFileSpec(const std::u16string& path) = 0;
    // PathFileExistsW. Engine paths are "<folder>\<name>": the last backslash separates.
    virtual bool FileExists(const std::u16string& path) = 0;
    // Opens the file read-only with no sharing (share mode 0), reads it whole, closes it.
    // Only a regular file counts: the open never waits (a FIFO, a device or a folder is "did not
    // open"), and no more than the size the file reported is read.
    // 0 read; -1 did not open; -2 opened but could not be read, is larger than maxBytes, or no
    // memory could be had for it.
    virtual int ReadFileWhole(const std::u16string& path, size_t maxBytes,
                              std::vector<uint8_t>& out) = 0;

    // The machine-wide lock held while this program talks to a logger, so that a second copy
    // never probes or writes a logger that the first one is working with. Never waits: a token
    // (>= 0) when taken; -1 when another process holds it or no lock could be had, *why saying
    // which. A lock whose holder died is free again. A layer that does not override these uses
    // the platform's.
    virtual intptr_t LockLoggers(LockFailure* why) { return PlatformLockLoggers(why); }
    virtual void UnlockLoggers(intptr_t token) { PlatformUnlockLoggers(token); }
    // Asked before the first probe, so that an update never stops half-way for want of what the
    // system could not give: 0, or the text naming what is short.
    virtual int MissingResource() { return PlatformMissingResource(); }

    // SHA-256 of size bytes; false when it could not be computed. A layer that does not override
    // it uses the platform's.
    virtual bool Sha256(const uint8_t* data, size_t size, Sha256Digest& digest) {
        return PlatformSha256(data, size, digest);
    }
    // ECDSA P-256 verification; a layer that does not override it uses the platform's.
    virtual SignatureCheck VerifyP256(const P256PublicKey& key, const Sha256Digest& digest,
                                      const P256Signature& signature) {
        return PlatformVerifyP256(key, digest, signature);
    }

    // Mailslot client: CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
    // NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL); -1 when it did not open.
    virtual intptr_t MailslotOpen(const std::u16string& name) = 0;
    // One synchronous WriteFile; false when it failed.
    virtual bool MailslotWrite(intptr_t handle, const void* data, uint32_t length,
                               uint32_t* written) = 0;
    virtual void MailslotClose(intptr_t handle) = 0;
    // Waits up to limitMs for written messages still queued in the process to reach their
    // mailslot; true when none is left. Called on the way out. A synchronous write queues nothing.
    virtual bool MailslotDrain(uint32_t limitMs) {
        (void)limitMs;
        return true;
    }

    // From true to false, on one thread: a logger is being written, and a PC that went to sleep
    // meanwhile would leave it half-written. The system stays awake (Windows keeps the request
    // per thread) and its pauses keep their time. Nothing to do where the platform needs neither.
    virtual void HoldForWriting(bool on) { PlatformHoldForWriting(on); }

    // A text of the string table.
    virtual std::u16string LoadString(int id) = 0;
};

// The platform's own system layer (posix/system.cpp / win32/system.cpp): what System() gives
// when nothing was installed.
EngineSystem& PlatformSystem();

inline std::atomic<EngineSystem*> g_installedSystem{nullptr};

// The system layer in use: the platform's, unless a test installed a fake.
inline EngineSystem& System() {
    EngineSystem* installed = g_installedSystem.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : PlatformSystem();
}
inline void SetSystem(EngineSystem* system) {
    g_installedSystem.store(system, std::memory_order_release);
}

}  // namespace hx
