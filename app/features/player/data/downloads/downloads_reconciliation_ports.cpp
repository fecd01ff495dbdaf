/*
 * Connects the cache's start-up reconciliation to this player's download records and to the
 * offline lease. The override at the end builds both ports: one waits for the registry to load and
 * passes missing ids to a callback, the other asks for keys in batches and falls back to single
 * ids when a batch is refused. The partial answers are merged into one result of keys and refused
 * ids.
 */
#include "features/player/data/downloads/downloads_reconciliation_ports.h"

#include <algorithm>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "features/player/data/downloads/downloads_providers.h"

namespace yosk::player::downloads {

async::Future<std::vector<std::string>> RegistryDownloadRecords::recordedTrackIds() {
  // The wait uses a copy of the future, so later calls can wait for the same load again.
  auto loading = registry_;
  const auto registry = co_await loading;
  co_return registry->trackIds();
}

async::Future<void> RegistryDownloadRecords::markMissing(const std::string& trackId) { return missing_(trackId); }

bool isRefusedTrackError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e.code() == ConnectCode::notFound || e.code() == ConnectCode::permissionDenied;
  } catch (...) {
    return false;
  }
}

async::Future<cache::OfflineLeaseResult> RepositoryOfflineLeases::leaseOffline(const std::vector<std::string>& trackIds) {
  // Copied before the first co_await, because a coroutine does not keep the target of a reference
  // parameter alive while it is suspended.
  const std::vector<std::string> ids = trackIds;
  cache::OfflineLeaseResult result;
  for (std::size_t at = 0; at < ids.size(); at += kBatchSize) {
    // The last batch may be short: 250 ids become 0 to 99, 100 to 199 and 200 to 249. An empty
    // list sends no request.
    std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                   ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kBatchSize)));
    auto leasing = leaseBatch(std::move(batch));
    auto leased = co_await leasing;
    for (auto& [id, key] : leased.keys) result.keys.insert_or_assign(id, key);
    result.refused.insert(result.refused.end(), leased.refused.begin(), leased.refused.end());
  }
  co_return result;
}

async::Future<cache::OfflineLeaseResult> RepositoryOfflineLeases::leaseBatch(std::vector<std::string> trackIds) {
  const auto self = repository_;
  cache::OfflineLeaseResult result;
  auto asking = async::attempt(self->leaseOffline(trackIds));
  auto asked = co_await asking;
  if (asked.failed()) {
    // Any other error, such as a lost connection, ends the whole lease, and keys from earlier
    // batches are not returned.
    if (!isRefusedTrackError(asked.error())) asked.rethrowIfFailed();
    // A single refused id is final, which also ends the recursion below after one level.
    if (trackIds.size() == 1) {
      result.refused.push_back(trackIds.front());
      co_return result;
    }
    // Asked one after another: a refused batch of 100 costs 101 requests.
    for (const auto& id : trackIds) {
      auto single = leaseBatch({id});
      auto one = co_await single;
      for (auto& [leasedId, key] : one.keys) result.keys.insert_or_assign(leasedId, key);
      result.refused.insert(result.refused.end(), one.refused.begin(), one.refused.end());
    }
    co_return result;
  }
  for (const auto& authorization : asked.value()) {
    // Only the ids asked for, and only keys of the vault's size.
    if (std::find(trackIds.begin(), trackIds.end(), authorization.trackId) == trackIds.end()) continue;
    if (authorization.contentKey.size() != cache::ContentKey::kSize) continue;
    result.keys.insert_or_assign(authorization.trackId, cache::ContentKey::fromBytes(authorization.contentKey.bytes()));
  }
  co_return result;
}

di::Override downloadsCacheReconciliationPortsOverride() {
  return cache::cacheReconciliationPortsProvider.overrideWith([](di::Ref ref) {
    auto registry = ref.read(downloadsRegistryProvider.future());
    // The controller is started only when a record turns out to be missing.
    auto missing = [ref](const std::string& trackId) -> async::Future<void> {
      return ref.read(downloadsControllerProvider.notifier())->markMissing(trackId);
    };
    return cache::CacheReconciliationPorts{
        std::make_shared<RegistryDownloadRecords>(std::move(registry), std::move(missing)),
        std::make_shared<RepositoryOfflineLeases>(ref.read(cache::streamAuthorizationRepositoryProvider))};
  });
}

}  // namespace yosk::player::downloads
