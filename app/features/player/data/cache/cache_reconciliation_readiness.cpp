/*
 * Brings one owner's pins and the vault's keys in line with the download records, as a coroutine
 * whose four passes run in sequence. The order matters: the key pass reads the pins that the
 * record passes have just changed, and the last pass judges the vault after keys were stored and
 * refused tracks removed. Failures to load the cache or list the records leave the coroutine
 * through its future, which the readiness object observes and logs.
 */
#include "features/player/data/cache/cache_reconciliation_readiness.h"

#include <set>

#include "core/logging/app_logger.h"

namespace yosk::player::cache {

using logging::Log;
using Readiness = CacheReconciliationReadiness;

namespace {

constexpr std::size_t kLeaseBatch = 100;

}  // namespace

CacheReconciliationReadiness::CacheReconciliationReadiness(async::Future<void> reconciliation)
    : future_(std::move(reconciliation)) {
  // The callback captures nothing, so it does not depend on this object still being alive when the
  // future settles.
  future_.onComplete([](const async::Future<void>& done) {
    if (done.hasError()) Log::warn(kLogTag, "cache reconciliation did not run", done.errorPtr());
  });
}

// Parameters are taken by value so that the coroutine frame owns them across its suspensions.
async::Future<void> reconcileCacheWithDownloads(async::Future<std::shared_ptr<TrackCacheManager>> loading,
                                                std::shared_ptr<ContentKeyVault> vault, std::string owner,
                                                std::shared_ptr<DownloadRecordsPort> records,
                                                std::shared_ptr<OfflineLeasePort> leases) {
  const std::shared_ptr<TrackCacheManager> cache = co_await loading;

  if (records) {
    const auto listing = records->recordedTrackIds();
    const std::vector<std::string> recorded = co_await listing;
    const std::set<std::string> recordedSet(recorded.begin(), recorded.end());
    // A snapshot from before the first pass. With records {a, b, c}, pins {b, d} and only a and b
    // cached: a is pinned, b is left alone, c is marked missing and d is unpinned.
    const auto pinned = cache->pinnedTrackIdsOf(owner);
    const std::set<std::string> pinnedSet(pinned.begin(), pinned.end());
    // 1. Records against the cache.
    for (const auto& id : recorded) {
      try {
        if (!cache->has(id)) {
          const auto marked = records->markMissing(id);
          co_await marked;
        } else if (!pinnedSet.contains(id)) {
          const auto pinning = cache->pin(owner, id);
          co_await pinning;
        }
      } catch (...) {
        Log::warn(Readiness::kLogTag, "reconciling the download of " + id + " failed", std::current_exception());
      }
    }
    // 2. Pins without a record.
    for (const auto& id : pinned) {
      if (recordedSet.contains(id)) continue;
      try {
        const auto unpinning = cache->unpin(owner, id);
        co_await unpinning;
      } catch (...) {
        Log::warn(Readiness::kLogTag, "unpin failed for " + id, std::current_exception());
      }
    }
  }

  // 3. Keys the vault lacks.
  if (leases) {
    std::vector<std::string> keyless;
    const bool everyEntry = vault->isDegraded();
    // Read afresh, since the passes above may have added or released pins.
    const auto ownPins = cache->pinnedTrackIdsOf(owner);
    const std::set<std::string> own(ownPins.begin(), ownPins.end());
    // Ids are gathered without suspending, so the removals below cannot disturb this loop.
    for (const auto& id : cache->trackIds()) {
      if ((everyEntry || own.contains(id)) && !vault->lookup(id).key) keyless.push_back(id);
    }
    // 250 keyless ids go out as 100, 100 and 50; std::min keeps the last slice inside the vector.
    for (std::size_t at = 0; at < keyless.size(); at += kLeaseBatch) {
      const std::vector<std::string> batch(keyless.begin() + static_cast<std::ptrdiff_t>(at),
                                           keyless.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(keyless.size(), at + kLeaseBatch)));
      std::optional<OfflineLeaseResult> leased;
      try {
        const auto asked = leases->leaseOffline(batch);
        leased = co_await asked;
      } catch (...) {
        Log::warn(Readiness::kLogTag, "offline keys were not leased; the next start tries again",
                  std::current_exception());
        // Keys from earlier batches stay stored; ids still keyless keep the vault from being
        // marked complete below.
        break;
      }
      for (const auto& [id, key] : leased->keys) {
        try {
          const auto put = vault->put(id, key.bytes());
          co_await put;
        } catch (...) {
          Log::warn(Readiness::kLogTag, "storing the key of " + id + " failed", std::current_exception());
        }
      }
      for (const auto& id : leased->refused) {
        const auto removed = cache->remove(id);
        co_await removed;
      }
    }
  }

  // 4. A degraded vault that lacks no key of any entry.
  if (vault->isDegraded()) {
    // Covers the entries of all owners, and an empty cache counts as complete.
    bool complete = true;
    for (const auto& id : cache->trackIds()) complete = complete && vault->lookup(id).key.has_value();
    if (complete) {
      try {
        const auto marked = vault->markComplete();
        co_await marked;
      } catch (...) {
        Log::warn(Readiness::kLogTag, "marking the content key vault complete failed", std::current_exception());
      }
    }
  }
}

}  // namespace yosk::player::cache
