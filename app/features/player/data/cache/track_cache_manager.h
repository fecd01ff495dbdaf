#pragma once
// The track cache: encrypted containers of whole tracks in one folder,
// host-wide, shared by every player; their content keys live in the vault.
//
// Thread: the loop thread only (asserted in debug builds).
// The lock: every change runs on the manager's serial queue, one at a time,
// in call order. Reads answer from memory at once. A caller that holds the
// lock (a before-promotion check) must not await another change: it would
// wait for itself.
// Files: the folder "audio_cache" (0700) holds "<name>.enc" containers, their
// temporaries ("*.tmp") and "index.json" (0600 each). The "diagnostics"
// subfolder belongs to the cache probe: nothing here lists, sweeps, evicts or
// clears it or anything in it.
// Index: written by durable replace on the lock; before a change's future
// completes, except recency alone, which is written at most every 10 s.
// Readers: a file may go at any moment (eviction) unless a protection lease
// holds the track. Look a track up for reading through its lease, never
// before the lease is granted: protections count on the lock, so a lookup
// made while the request waits can lose its file to an eviction queued first.
// Failures: CacheStorageExhaustedException when the device is full (and
// storageFull() holds until the next install, removal or eviction),
// FileSystemError for other file failures, the vault's errors. remove()
// never fails. Keys and stream URLs appear in no text and no log.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/once_future.h"
#include "core/async/serial_queue.h"
#include "core/async/stream.h"
#include "core/utils/utf16.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/track_cache_index.h"

namespace yosk::player::cache {

class TrackCacheManager;

// What a before-promotion check sees while the lock is held.
struct CacheInstallationView {
  std::int64_t totalBytes = 0;
  std::int64_t maxBytes = 0;
  std::int64_t protectedBytes = 0;
};

// Called on the lock with the finished file's length; a failure (or no
// answer within 5 s) cancels the promotion.
using BeforePromotionCheck = std::function<async::Future<void>(std::int64_t bytes, const CacheInstallationView&)>;

// A cached track as a reader needs it.
struct CachedTrack {
  std::filesystem::path file;
  std::int64_t bytes = 0;
  std::string contentType;

  bool operator==(const CachedTrack&) const = default;
};

enum class CacheFit { fits, overCapacity };

// One protection of one track against eviction, counted from the moment the
// lease is granted until dispose(). Removal (a bad file) and clearing still
// take the track.
class CacheProtectionLease {
 public:
  ~CacheProtectionLease();
  CacheProtectionLease(const CacheProtectionLease&) = delete;
  CacheProtectionLease& operator=(const CacheProtectionLease&) = delete;

  const std::string& trackId() const { return trackId_; }
  // The track's entry now, when it is cached and its file exists. While the
  // lease is held, eviction does not take it.
  std::optional<CachedTrack> entry() const;
  // Releases this protection (on the lock); later calls answer the same
  // completion. A lease dropped without dispose is released then.
  async::Future<void> dispose();

 private:
  friend class TrackCacheManager;
  CacheProtectionLease(std::shared_ptr<TrackCacheManager> manager, std::string trackId)
      : manager_(std::move(manager)), trackId_(std::move(trackId)) {}

  std::shared_ptr<TrackCacheManager> manager_;
  std::string trackId_;
  async::OnceFuture<void> disposed_;
};

class TrackCacheManager : public std::enable_shared_from_this<TrackCacheManager> {
 public:
  static constexpr const char* kFolderName = "audio_cache";
  static constexpr const char* kIndexName = "index.json";
  static constexpr const char* kUnreadableSuffix = ".unreadable-";
  static constexpr const char* kDiagnosticsFolderName = "diagnostics";
  static constexpr const char* kDefaultContentType = "audio/mpeg";
  static constexpr const char* kLogTag = "player.cache";
  static constexpr async::Duration kRecencyWriteInterval = std::chrono::seconds(10);
  static constexpr async::Duration kBeforePromotionTimeout = std::chrono::seconds(5);

  // Loads the cache in `folder` (made 0700 when missing): the index, or a
  // rebuild from the containers when it is unreadable (kept aside as
  // "index.json.unreadable-<ms>"); entries without a file dropped; the top
  // level swept; the vault marked degraded when it is older than the index;
  // then the capacity enforced. ArgumentError for maxBytes <= 0.
  static async::Future<std::shared_ptr<TrackCacheManager>> load(std::filesystem::path folder,
                                                                std::shared_ptr<ContentKeyVault> vault,
                                                                std::int64_t maxBytes);

  // --- Names --------------------------------------------------------------
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path fileFor(const std::string& trackId) const;
  // fileFor + ".tmp": the download-through session's file.
  std::filesystem::path temporaryFileFor(const std::string& trackId) const;
  // fileFor + "." + 8 random hex digits + ".tmp": the downloader's file.
  std::filesystem::path uniqueTemporaryFileFor(const std::string& trackId) const;
  // False for ids the cache cannot hold (too long for a file name).
  static bool canCache(const std::string& trackId);

  // --- Reads (from memory) --------------------------------------------------
  bool has(const std::string& trackId) const;
  std::optional<std::int64_t> entryBytes(const std::string& trackId) const;
  // The recorded type, or "audio/mpeg".
  std::string contentTypeFor(const std::string& trackId) const;
  ContentKeyLookup lookupContentKey(const std::string& trackId) const;
  // Cached ids in index (promotion) order.
  std::vector<std::string> trackIds() const;

  std::int64_t maxBytes() const;
  std::int64_t totalBytes() const;
  std::int64_t overageBytes() const;
  // Entries with at least one protection.
  std::int64_t protectedBytes() const;
  std::int64_t pinnedBytes() const;
  // Entries retained by some owner and neither pinned nor protected.
  std::int64_t retainedBytes() const;
  // The owner's retained ids that are cached (uncached ones count 0).
  std::int64_t retainedBytesOf(const std::string& owner) const;
  std::set<std::string> retentionOwners() const;
  bool isRetainedBy(const std::string& owner, const std::string& trackId) const;
  // Pinned by any owner, in index order.
  std::vector<std::string> pinnedTrackIds() const;
  std::vector<std::string> pinnedTrackIdsOf(const std::string& owner) const;
  std::set<std::string> pinOwners() const;
  // A write or install failed for lack of space since the last successful
  // install, removal or eviction.
  bool storageFull() const;

  // A number that rises with every change of entries, pins, retention,
  // capacity or storageFull (not recency alone); each rise is an event of
  // changes(), delivered in a microtask.
  std::int64_t revision() const;
  async::Stream<std::int64_t> changes() const { return changes_.stream(); }

  // --- Changes (on the lock) ------------------------------------------------
  // One more protection of the track, whether or not it is cached yet.
  async::Future<std::shared_ptr<CacheProtectionLease>> protect(const std::string& trackId);
  // Records a use for the eviction order at once; the completion is the
  // lock's (the index write itself may wait up to 10 s).
  async::Future<void> touch(const std::string& trackId);
  // Installs the finished, synced container `file` as the track's entry:
  // the check (if any), the key into the vault durably, the rename onto
  // fileFor and a folder flush, the entry (pins kept), the index, the
  // capacity, a change. The file is the cache's from here on: when the
  // promotion fails it is deleted, and the track keeps its previous entry
  // and key. StateError "track id too long for the cache" for an id the
  // cache cannot hold; ArgumentError for a key that is not 32 bytes.
  async::Future<void> promote(const std::string& trackId, std::span<const std::uint8_t> key,
                              const std::string& contentType, const std::filesystem::path& file,
                              std::optional<std::string> quality = std::nullopt,
                              BeforePromotionCheck beforePromotion = {});
  // Drops the entry and its file and key, whatever pins or protections say;
  // each step is tried and a failed one logged. Never fails.
  async::Future<void> remove(const std::string& trackId);

  // StateError "cannot pin uncached track <id>" when it is not cached.
  async::Future<void> pin(const std::string& owner, const std::string& trackId);
  async::Future<void> unpin(const std::string& owner, const std::string& trackId);
  async::Future<void> releasePins(const std::string& owner);
  // Replaces the owner's retained ids (empty ids dropped; none removes the
  // owner). Eviction takes unretained entries first.
  async::Future<void> setRetention(const std::string& owner, const std::vector<std::string>& trackIds);
  async::Future<void> releaseRetention(const std::string& owner);

  // Sets the capacity first (so it holds even when eviction fails), then
  // evicts down to it. ArgumentError ("maxBytes", "must be positive").
  async::Future<CacheFit> resizeMaxBytes(std::int64_t maxBytes);

  // A writer of a file in this folder ran out of space.
  void markStorageFull();

  // Deletes every container and temporary at the top level, empties index,
  // pins and retention, empties the vault and marks it complete. Every step
  // is tried; fails with the first failure.
  async::Future<void> clearAll();

  TrackCacheManager(const TrackCacheManager&) = delete;
  TrackCacheManager& operator=(const TrackCacheManager&) = delete;

 private:
  friend class CacheProtectionLease;

  struct Entry {
    std::int64_t bytes = 0;
    std::string contentType;
    std::optional<std::string> quality;
    IndexTime lastUsedAt{};
    OwnerSet pinnedBy;
  };

  TrackCacheManager(std::filesystem::path folder, std::shared_ptr<ContentKeyVault> vault, std::int64_t maxBytes);

  IndexTime now() const;
  bool isProtected(const std::string& trackId) const;
  bool isRetained(const std::string& trackId) const;
  const Entry* find(const std::string& trackId) const;
  void eraseEntry(const std::string& trackId);
  void placeLast(const std::string& trackId, Entry entry);
  CacheInstallationView installationView() const;
  TrackCacheIndex indexDocument(const std::string* leaveOut) const;
  void publish();

  // Lock steps; each runs inside one operation of the queue.
  async::Future<void> loadOnLock();
  async::Future<void> writeIndex(const std::string* leaveOut = nullptr);
  async::Future<bool> enforceCapacity();
  async::Future<void> promoteOnLock(std::string trackId, ContentKey key, std::string contentType,
                                    std::filesystem::path file, std::optional<std::string> quality,
                                    BeforePromotionCheck beforePromotion);
  async::Future<void> removeOnLock(std::string trackId);
  async::Future<void> releaseProtection(std::string trackId);
  async::Future<void> recordRecency();
  async::Future<void> clearOnLock();
  // Index, capacity and change after a change of pins or retention.
  async::Future<void> settleChange();
  void scheduleRecencyWrite();

  std::filesystem::path folder_;
  std::shared_ptr<ContentKeyVault> vault_;
  async::EventLoop* loop_;
  std::int64_t maxBytes_;
  // Promotion order, and the entries by id.
  std::vector<std::string> order_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, int> protections_;
  std::map<std::string, TrackIdSet, utils::Utf16Less> retention_;
  bool storageFull_ = false;
  std::int64_t revision_ = 0;
  async::StreamController<std::int64_t> changes_ = async::StreamController<std::int64_t>::broadcast();
  // Recency changed since the last index write.
  bool recencyDirty_ = false;
  // Memory holds more than the last index write that succeeded.
  bool indexDirty_ = false;
  std::optional<async::MonoTime> lastIndexWrite_;
  async::Timer recencyTimer_;
  async::SerialQueue lock_;
};

}  // namespace yosk::player::cache
