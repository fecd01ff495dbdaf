#include "features/station/application/station_playback_loader.h"

#include "core/async/attempt.h"
#include "core/network/identity/device_identity.h"

namespace yosk::station {
namespace {

std::optional<StationUnavailableException> unavailable(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StationUnavailableException& e) {
    return e;
  } catch (...) {
    return std::nullopt;
  }
}

async::Future<StationDay> fetchAndPersist(std::shared_ptr<StationRepository> repository,
                                          std::shared_ptr<StationPlaybackCache> cache, std::string stationId) {
  auto fetching = repository->getStationPlayback(stationId);
  auto day = co_await fetching;
  auto persisting = cache->persist(day);
  co_await persisting;
  co_return day;
}

async::Future<StationLoadResult> load(std::shared_ptr<StationRepository> repository,
                                      std::shared_ptr<StationPlaybackCache> cache, std::string stationId,
                                      bool fallBack) {
  auto fetching = async::attempt(fetchAndPersist(repository, cache, stationId));
  auto fetched = co_await fetching;
  if (!fetched.failed()) co_return StationLoaded{std::move(fetched.value())};
  if (auto refused = unavailable(fetched.error())) co_return StationUnpublished{*refused};
  if (fallBack) {
    auto reading = cache->cachedFor(stationId);
    auto stored = co_await reading;
    if (stored) co_return StationLoaded{std::move(*stored)};
  }
  fetched.rethrowIfFailed();
  co_return StationUnpublished{StationUnavailableException(stationId)};  // not reached
}

}  // namespace

StationPlaybackLoader::StationPlaybackLoader(std::shared_ptr<StationRepository> repository,
                                             std::shared_ptr<StationPlaybackCache> cache)
    : repository_(std::move(repository)), cache_(std::move(cache)) {}

async::Future<StationLoadResult> StationPlaybackLoader::loadWithCacheFallback(std::string stationId) {
  return load(repository_, cache_, std::move(stationId), true);
}

async::Future<StationLoadResult> StationPlaybackLoader::loadFresh(std::string stationId) {
  return load(repository_, cache_, std::move(stationId), false);
}

const di::Provider<std::shared_ptr<StationPlaybackLoader>> stationPlaybackLoaderProvider(
    "stationPlaybackLoaderProvider", [](di::Ref ref) {
      return std::make_shared<StationPlaybackLoader>(ref.watch(stationRepositoryProvider),
                                                     ref.watch(stationPlaybackCacheProvider));
    });

const di::FutureProvider<std::vector<StationSummary>> stationsProvider(
    "stationsProvider", [](di::Ref ref) -> async::Future<std::vector<StationSummary>> {
      const auto tokens = ref.watch(network::deviceTokenControllerProvider);
      const std::optional<std::string> token = tokens.hasValue() ? *tokens.value() : std::nullopt;
      if (!token || token->empty()) co_return std::vector<StationSummary>{};
      auto listing = ref.read(stationRepositoryProvider)->listStations();
      co_return co_await listing;
    });

void refreshStations(const di::Ref& ref) { ref.invalidate(stationsProvider); }

}  // namespace yosk::station
