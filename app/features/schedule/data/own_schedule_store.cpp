/*
 * Keeps one schedule per device as JSON text in the shared preferences. Saves, clears and the
 * removal of the legacy key go through one chain, and reading goes through one decoder that turns
 * unusable text into no schedule. The provider builds the store once the preferences are open.
 */
#include "features/schedule/data/own_schedule_store.h"

#include <nlohmann/json.hpp>

#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"

namespace yosk::schedule {

std::optional<DeviceSchedule> SharedPrefsOwnScheduleStore::decodeStored(const std::string& deviceId) const {
  const auto text = preferences_->getString(storageKey(deviceId));
  if (!text || text->empty()) return std::nullopt;
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(*text);
    // Valid JSON of another kind, such as a list, is thrown into the same catch as a parse error,
    // so both are logged and read as no schedule.
    if (!document.is_object()) throw std::runtime_error("not a JSON object");
  } catch (const std::exception& error) {
    logger_.warn(kLogTag, "own schedule store: failed to decode persisted JSON", logging::LoggedError(error));
    return std::nullopt;
  }
  auto schedule = DeviceSchedule::decode(document);
  if (!schedule) logger_.warn(kLogTag, "own schedule store: corrupt or unversioned payload, treating as no schedule");
  return schedule;
}

// The stored text is read after the chained removal has finished, not at the call. The legacy key
// is dropped without being read.
async::Future<std::optional<DeviceSchedule>> SharedPrefsOwnScheduleStore::load(std::string deviceId) {
  auto removing = chain_.run([this]() -> async::Future<void> {
    auto removed = preferences_->remove(kLegacyKey);
    co_await removed;
  });
  co_await removing;
  co_return decodeStored(deviceId);
}

async::Future<void> SharedPrefsOwnScheduleStore::save(std::string deviceId, DeviceSchedule schedule) {
  return chain_.run([this, deviceId = std::move(deviceId), schedule = std::move(schedule)]() -> async::Future<void> {
    // Read when the chained step runs, right before the write, so the comparison sees what earlier
    // steps stored. With version 5 stored, a 4 is dropped without an error and another 5 is
    // written again. A corrupt copy decodes to none and is replaced by any version.
    auto stored = decodeStored(deviceId);
    // A late answer never overwrites a newer stored copy.
    if (stored && schedule.version < stored->version) co_return;
    auto writing = preferences_->setString(storageKey(deviceId), schedule.toJson().dump());
    co_await writing;
  });
}

async::Future<void> SharedPrefsOwnScheduleStore::clear(std::string deviceId) {
  return chain_.run([this, deviceId = std::move(deviceId)]() -> async::Future<void> {
    auto legacy = preferences_->remove(kLegacyKey);
    co_await legacy;
    auto removing = preferences_->remove(storageKey(deviceId));
    co_await removing;
  });
}

const di::FutureProvider<std::shared_ptr<OwnScheduleStore>> ownScheduleStoreProvider(
    "ownScheduleStoreProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<OwnScheduleStore>> {
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      auto waiting = ref.watch(storage::sharedPreferencesProvider.future());
      auto preferences = co_await waiting;
      co_return std::make_shared<SharedPrefsOwnScheduleStore>(preferences, logger);
    });

}  // namespace yosk::schedule
