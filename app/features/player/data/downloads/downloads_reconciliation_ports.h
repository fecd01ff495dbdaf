#pragma once
// The start-up reconciliation's view of this player's downloads: the records
// come from the registry (a missing one goes back to the controller's queue)
// and lost keys come from the service's offline lease. A player's runtime adds
// downloadsCacheReconciliationPortsOverride() to its overrides.
#include <memory>
#include <string>
#include <vector>

#include "core/di/di.h"
#include "features/player/data/cache/cache_reconciliation_readiness.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/downloads/downloads_controller.h"
#include "features/player/data/downloads/downloads_registry.h"

namespace yosk::player::downloads {

class RegistryDownloadRecords final : public cache::DownloadRecordsPort {
 public:
  using MissingSink = std::function<async::Future<void>(const std::string& trackId)>;
  RegistryDownloadRecords(async::Future<std::shared_ptr<DownloadsRegistry>> registry, MissingSink missing)
      : registry_(std::move(registry)), missing_(std::move(missing)) {}

  async::Future<std::vector<std::string>> recordedTrackIds() override;
  async::Future<void> markMissing(const std::string& trackId) override;

 private:
  async::Future<std::shared_ptr<DownloadsRegistry>> registry_;
  MissingSink missing_;
};

// Leases through StreamAuthorizationRepository::leaseOffline, at most 100 ids
// a call. A batch the service refuses as a whole (not found, permission
// denied) is asked again id by id, so that only the ids it refuses on their
// own count as refused; any other failure reaches the caller. Ids the answer
// leaves out are neither keyed nor refused: the next start asks again.
class RepositoryOfflineLeases final : public cache::OfflineLeasePort {
 public:
  static constexpr std::size_t kBatchSize = 100;
  explicit RepositoryOfflineLeases(std::shared_ptr<cache::StreamAuthorizationRepository> repository)
      : repository_(std::move(repository)) {}

  async::Future<cache::OfflineLeaseResult> leaseOffline(const std::vector<std::string>& trackIds) override;

 private:
  async::Future<cache::OfflineLeaseResult> leaseBatch(std::vector<std::string> trackIds);
  std::shared_ptr<cache::StreamAuthorizationRepository> repository_;
};

// The service's answer that refuses the tracks themselves.
bool isRefusedTrackError(const std::exception_ptr& error);

// cacheReconciliationPortsProvider over this player's registry, controller
// and stream authorisation repository.
di::Override downloadsCacheReconciliationPortsOverride();

}  // namespace yosk::player::downloads
