/*
 * Loads, saves and clears a station day under the paired device's id, opening the store through
 * its source for each call. Each public method asks for the device id first and returns a finished
 * future when there is none; otherwise it hands the work to a free coroutine. Those coroutines
 * catch and log what the store throws, so callers may drop the returned future.
 */
#include "features/station/application/station_playback_cache.h"

#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "features/station/data/shared_prefs_station_day_store.h"

namespace yosk::station {
namespace {

constexpr const char* kTag = "station.playback";

// Parameters are taken by value because the coroutine can be suspended while the store opens;
// references into the cache object would dangle if it went away meanwhile.
async::Future<std::optional<StationDay>> readCached(StationPlaybackCache::StoreSource store, std::string deviceId,
                                                    std::string stationId, logging::ScopedAppLogger logger) {
  try {
    // Opened inside the try, so a store that cannot be opened is logged and answered like a failed
    // read.
    auto opening = store();
    auto opened = co_await opening;
    auto day = opened->load(deviceId);
    // The store is asked by device only, so the day found may be another station's; that counts as
    // a miss and the day stays stored.
    if (day && day->stationId == stationId) co_return day;
  } catch (...) {
    logger.warn(kTag, "cached station chain read failed", std::current_exception());
  }
  co_return std::nullopt;
}

async::Future<void> persistDay(StationPlaybackCache::StoreSource store, std::string deviceId, StationDay day,
                               logging::ScopedAppLogger logger) {
  try {
    auto opening = store();
    auto opened = co_await opening;
    // No version or date is compared here; whether the day replaces a stored one is up to the
    // store.
    auto saving = opened->save(deviceId, std::move(day));
    co_await saving;
  } catch (...) {
    logger.warn(kTag, "persisting the station chain failed", std::current_exception());
  }
}

async::Future<void> clearDay(StationPlaybackCache::StoreSource store, std::string deviceId,
                             std::optional<std::string> onlyStationId, logging::ScopedAppLogger logger) {
  try {
    auto opening = store();
    auto opened = co_await opening;
    auto clearing = opened->clear(deviceId, std::move(onlyStationId));
    co_await clearing;
  } catch (...) {
    logger.warn(kTag, "clearing the stopped chain failed", std::current_exception());
  }
}

}  // namespace

StationPlaybackCache::StationPlaybackCache(DeviceIdSource deviceId, StoreSource store, logging::ScopedAppLogger logger)
    : deviceId_(std::move(deviceId)), store_(std::move(store)), logger_(std::move(logger)) {}

async::Future<std::optional<StationDay>> StationPlaybackCache::cachedFor(std::string stationId) {
  // Asked on each call, so a new pairing takes effect with the next operation while one already
  // running keeps the id it started with.
  const auto device = deviceId_();
  if (!device) return async::Future<std::optional<StationDay>>::value(std::nullopt);
  return readCached(store_, *device, std::move(stationId), logger_);
}

async::Future<void> StationPlaybackCache::persist(StationDay day) {
  const auto device = deviceId_();
  if (!device) return async::Future<void>::value();
  return persistDay(store_, *device, std::move(day), logger_);
}

async::Future<void> StationPlaybackCache::clear(std::optional<std::string> onlyStationId) {
  const auto device = deviceId_();
  if (!device) return async::Future<void>::value();
  return clearDay(store_, *device, std::move(onlyStationId), logger_);
}

const di::Provider<std::shared_ptr<StationPlaybackCache>> stationPlaybackCacheProvider(
    "stationPlaybackCacheProvider", [](di::Ref ref) {
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      return std::make_shared<StationPlaybackCache>(
          [ref]() -> std::optional<std::string> {
            const auto pairing = ref.read(network::pairedDeviceControllerProvider.notifier())->currentPairing();
            if (!pairing) return std::nullopt;
            return pairing->deviceId;
          },
          [ref] { return ref.read(stationDayStoreProvider.future()); }, std::move(logger));
    });

}  // namespace yosk::station
