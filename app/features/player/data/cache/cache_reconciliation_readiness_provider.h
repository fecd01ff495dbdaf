#pragma once
// The player's reconciliation readiness. The downloads registry and the
// offline lease are not built yet: until the player's runtime overrides
// cacheReconciliationPortsProvider with them, the reconciliation has only
// the cache and the vault to go on, and the readiness completes once the
// cache has loaded (or fails when it does not load).
#include <memory>
#include <optional>
#include <string>

#include "core/di/di.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/cache/cache_providers.h"
#include "features/player/data/cache/cache_reconciliation_readiness.h"
#include "features/player/data/cache/track_cache_manager_provider.h"

namespace yosk::player::cache {

// The owner id of a player outside any runtime.
inline constexpr const char* kSinglePlayerOwner = "single";

struct CacheReconciliationPorts {
  std::shared_ptr<DownloadRecordsPort> records;
  std::shared_ptr<OfflineLeasePort> leases;
};

inline const auto cacheReconciliationPortsProvider = di::Provider<CacheReconciliationPorts>(
    "cacheReconciliationPortsProvider", [](di::Ref) { return CacheReconciliationPorts{}; });

// Per player; read once, so that it runs once per runtime.
inline const auto cacheReconciliationReadinessProvider = di::Provider<std::shared_ptr<CacheReconciliationReadiness>>(
    "cacheReconciliationReadinessProvider", [](di::Ref ref) {
      const std::optional<std::string> storageNamespace = ref.read(storage::deviceRuntimeStorageNamespaceProvider);
      const CacheReconciliationPorts ports = ref.read(cacheReconciliationPortsProvider);
      return std::make_shared<CacheReconciliationReadiness>(reconcileCacheWithDownloads(
          ref.read(trackCacheManagerProvider.future()), ref.read(contentKeyVaultProvider),
          storageNamespace.value_or(kSinglePlayerOwner), ports.records, ports.leases));
    });

}  // namespace yosk::player::cache
