#pragma once
// The content keys of cached tracks, host-wide, kept only in the backed-up
// secure storage as one entry ("yosk_content_key_vault_v1", see
// content_key_vault_entry.h) and in memory as wiped 32-byte keys.
//
// Thread: the loop thread only (asserted in debug builds).
// Reads are answered from memory at once. Changes apply to memory at once and
// their futures complete when a write holding them has been read back equal;
// the writes run one at a time on the vault's queue, and the changes made
// before a write starts all go into that one write. Every write raises the
// generation by one.
// Degraded: the vault cannot be trusted to know every key. It starts so when
// its entry does not parse (the entry is then kept aside, never lost), stays
// so across restarts, and ends only with markComplete. The vault never drops
// a key on its own; what to do with a keyless track is the cache's decision.
// Failures: a change fails with the secure storage's error, or the state
// error "content key vault write did not read back"; memory keeps the change
// and the next write tries again. Keys appear in no text and no log.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "core/storage/secure_storage_platform.h"
#include "features/player/data/cache/content_key.h"

namespace yosk::player::cache {

struct ContentKeyLookup {
  bool degraded = false;
  std::optional<ContentKey> key;
};

class ContentKeyVault : public std::enable_shared_from_this<ContentKeyVault> {
 public:
  static constexpr const char* kEntryName = "yosk_content_key_vault_v1";
  // An entry that did not parse is kept as kEntryName + kSetAsideSuffix + ms.
  static constexpr const char* kSetAsideSuffix = ".unreadable-";
  static constexpr const char* kLogTag = "player.vault";

  ContentKeyLookup lookup(const std::string& trackId) const;
  bool isDegraded() const;
  bool isEmpty() const;
  // The generation of the last write that read back (or of the entry read at
  // open; 0 without one).
  std::uint64_t generation() const;

  // ArgumentError "content key must be 32 bytes" for another size; nothing
  // changes then.
  async::Future<void> put(const std::string& trackId, std::span<const std::uint8_t> key);
  async::Future<void> remove(const std::string& trackId);
  async::Future<void> removeAll();
  async::Future<void> markDegraded();
  async::Future<void> markComplete();

  ContentKeyVault(const ContentKeyVault&) = delete;
  ContentKeyVault& operator=(const ContentKeyVault&) = delete;

 private:
  friend async::Future<std::shared_ptr<ContentKeyVault>> openContentKeyVault(
      std::shared_ptr<storage::SecureStoragePlatform> storage);

  explicit ContentKeyVault(std::shared_ptr<storage::SecureStoragePlatform> storage);

  // The change is in memory; answers when a write holding it has read back.
  async::Future<void> changed(bool didChange);
  async::Future<void> write();

  std::shared_ptr<storage::SecureStoragePlatform> storage_;
  async::EventLoop* loop_;
  std::map<std::string, ContentKey> keys_;
  bool degraded_ = false;
  std::uint64_t generation_ = 0;
  // The generation of the last write started; a failed write may still have
  // landed, so the next one goes higher.
  std::uint64_t attemptedGeneration_ = 0;
  // Memory equals what the last write read back.
  bool durable_ = true;
  // The write queued that has not started yet; changes join it.
  std::optional<async::Promise<void>> nextWrite_;
  // The write on its way; it holds everything made before it started.
  std::optional<async::Future<void>> writing_;
  async::SerialQueue queue_;
};

// Opens the vault: start-up's "content key vault" step, over the installed
// secure storage unless one is given. No entry: an empty vault that is not
// degraded. An entry that does not parse: kept aside, a warning, an empty
// degraded vault. A failing secure storage fails the open.
async::Future<std::shared_ptr<ContentKeyVault>> openContentKeyVault(
    std::shared_ptr<storage::SecureStoragePlatform> storage);
async::Future<std::shared_ptr<ContentKeyVault>> openContentKeyVault();

}  // namespace yosk::player::cache
