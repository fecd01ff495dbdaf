#pragma once
// The station day store over the preferences: one key per device, holding
// the day's schema-2 document as compact JSON.
#include <memory>
#include <optional>
#include <string>

#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/storage/serialized_storage_mutation.h"
#include "core/storage/shared_preferences.h"
#include "core/storage/storage_providers.h"
#include "features/station/data/station_day_store.h"

namespace yosk::station {

class SharedPrefsStationDayStore : public StationDayStore {
 public:
  static constexpr const char* kLogTag = "station.store";

  SharedPrefsStationDayStore(std::shared_ptr<storage::SharedPreferences> preferences, logging::ScopedAppLogger logger);

  static std::string storageKey(const std::string& deviceId) { return "yosk_station_day_v2:" + deviceId; }

  std::optional<StationDay> load(const std::string& deviceId) override;
  async::Future<void> save(const std::string& deviceId, StationDay day) override;
  async::Future<void> clear(const std::string& deviceId, std::optional<std::string> onlyStationId) override;

 private:
  struct Shared {
    std::shared_ptr<storage::SharedPreferences> preferences;
    logging::ScopedAppLogger logger;
    std::optional<StationDay> decodeStored(const std::string& key) const;
  };
  // Shared with the queued mutations, which may outlive the store.
  std::shared_ptr<Shared> shared_;
  storage::SerializedStorageMutation mutations_;
};

// The player's station day store, once its preferences are ready.
inline const auto stationDayStoreProvider = di::FutureProvider<std::shared_ptr<StationDayStore>>(
    "stationDayStoreProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<StationDayStore>> {
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      auto preferences = co_await ref.watch(storage::sharedPreferencesProvider.future());
      co_return std::make_shared<SharedPrefsStationDayStore>(std::move(preferences), std::move(logger));
    });

}  // namespace yosk::station
