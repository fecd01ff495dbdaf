#pragma once
// Stands in for the Windows named mutex, file mapping and window property: here flock, a file, a socket.
// One process per user owns the app data. The owner holds an exclusive flock
// on a lock file in the user's data folder (the kernel drops it when the
// owner ends, even by a crash), and publishes an activation record with a
// random token in the user's runtime folder. A second start reads the token
// and hands it to the owner over the owner's Unix socket; the owner checks the
// peer's user and session and the token, then brings its window up.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace yosk::host {

enum class SingleInstanceResult { acquired = 0, alreadyRunning = 1, failed = 2 };
enum class ActivationOutcome { activated = 0, windowNotForegrounded = 1, noWindowFound = 2 };

inline constexpr std::uint32_t kActivationMagic =
    (std::uint32_t('Y') << 24) | (std::uint32_t('O') << 16) | (std::uint32_t('S') << 8) | std::uint32_t('K');
inline constexpr std::uint32_t kActivationVersion = 2;
inline constexpr std::size_t kActivationRecordSize = 44;
inline constexpr std::size_t kActivationTokenSize = 32;

// Offsets 0 magic, 4 version, 8 ready (record) or the sender's session
// (message), 12 the 32-byte token; every field little-endian.
using ActivationBytes = std::array<std::uint8_t, kActivationRecordSize>;

// The sender of an activation message as the kernel reports it.
struct ActivationPeer {
  std::uint32_t uid;
  std::uint32_t session;
};

class SingleInstanceGuard {
 public:
  struct Folders {
    std::filesystem::path data;     // holds the lock file
    std::filesystem::path runtime;  // holds the record and the socket
  };
  // $XDG_DATA_HOME/yosk-zuv and $XDG_RUNTIME_DIR/yosk-zuv (a private folder
  // in /tmp when there is no runtime folder).
  static Folders defaultFolders();

  explicit SingleInstanceGuard(Folders folders = defaultFolders());
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  SingleInstanceResult Acquire(const std::string& instanceKey);
  ActivationOutcome ActivateExisting();
  void Release();

  int lastError() const { return lastError_; }
  // The owner listens here; a non-empty path marks the main window.
  const std::filesystem::path& propertyName() const { return propertyName_; }
  const std::filesystem::path& mappingName() const { return mappingName_; }

 private:
  Folders folders_;
  int lockFd_ = -1;
  bool ownsMutex_ = false;
  std::array<std::uint8_t, kActivationTokenSize> token_{};
  int lastError_ = 0;
  std::filesystem::path mappingName_;
  std::filesystem::path propertyName_;
};

using ActivationToken = std::array<std::uint8_t, kActivationTokenSize>;

// The record an owner publishes, and its reading by a second start: the token
// of a record of exactly kActivationRecordSize bytes, this magic and version,
// marked ready; nothing otherwise.
ActivationBytes encodeActivationRecord(const ActivationToken& token);
std::optional<ActivationToken> decodeActivationRecord(const std::uint8_t* data, std::size_t size);

// The owner's check of an activation message (sizes, magic, version, the
// sender's user and session, and the token in constant time).
bool validateActivationMessage(const ActivationPeer& peer, const std::uint8_t* data, std::size_t size);
std::uint32_t activationAckValue();
// The login session of a process (its audit session id), or UINT32_MAX.
std::uint32_t sessionIdOf(int pid);

}  // namespace yosk::host
