#pragma once
// The start-up reconciliation of one player's download records with the
// host-wide track cache, and the one-shot readiness that tells when it ran.
//
// Thread: the loop thread. The readiness settles once: it completes when the
// reconciliation finished and fails with the error when it could not run (the
// cache did not load, or the download records could not be read). Lesser
// failures are logged under "downloads" and the reconciliation goes on: a
// failed readiness costs the player its crossfades for the whole runtime.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/player/data/cache/content_key.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::player::cache {

// The player's download records, as the downloads registry keeps them.
class DownloadRecordsPort {
 public:
  virtual ~DownloadRecordsPort() = default;
  // The track ids of the player's completed downloads; fails when the
  // records cannot be read.
  virtual async::Future<std::vector<std::string>> recordedTrackIds() = 0;
  // The record's track is no longer cached: mark it missing and queue it
  // again.
  virtual async::Future<void> markMissing(const std::string& trackId) = 0;
};

struct OfflineLeaseResult {
  std::map<std::string, ContentKey> keys;
  // Ids the service refused (not found, permission denied).
  std::vector<std::string> refused;
};

// The service's offline lease of content keys.
class OfflineLeasePort {
 public:
  virtual ~OfflineLeasePort() = default;
  // Keys for at most 100 tracks. A failure (the network) leaves the rest for
  // the next start.
  virtual async::Future<OfflineLeaseResult> leaseOffline(const std::vector<std::string>& trackIds) = 0;
};

class CacheReconciliationReadiness {
 public:
  static constexpr const char* kLogTag = "downloads";

  // Settles with `reconciliation`, whose failure is also logged here.
  explicit CacheReconciliationReadiness(async::Future<void> reconciliation);

  async::Future<void> future() const { return future_; }
  bool isSettled() const { return future_.isCompleted(); }

 private:
  async::Future<void> future_;
};

// Once the cache has loaded, for `owner` (the player's storage namespace, or
// "single"):
// 1. with records: a cached record is pinned, an uncached one marked missing;
// 2. with records: the owner's pins without a record are released;
// 3. with offline leases: the keyless entries this owner pins, and while the
//    vault is degraded every keyless entry, are leased in batches of 100;
//    returned keys go into the vault, refused tracks are removed;
// 4. a degraded vault beside no keyless entry is marked complete.
// Without ports, steps 1-3 are left out: it completes once the cache loaded.
async::Future<void> reconcileCacheWithDownloads(async::Future<std::shared_ptr<TrackCacheManager>> cache,
                                                std::shared_ptr<ContentKeyVault> vault, std::string owner,
                                                std::shared_ptr<DownloadRecordsPort> records,
                                                std::shared_ptr<OfflineLeasePort> leases);

}  // namespace yosk::player::cache
