#pragma once
// The player's own schedule in the preferences store, per device id. A save
// never replaces a stored copy of a higher version. Save and clear run on
// the store's mutation chain; load reads what is stored. Loop thread only.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/storage/serialized_storage_mutation.h"
#include "core/storage/shared_preferences.h"
#include "features/schedule/domain/device_schedule.h"

namespace yosk::schedule {

class OwnScheduleStore {
 public:
  virtual ~OwnScheduleStore() = default;
  virtual async::Future<std::optional<DeviceSchedule>> load(std::string deviceId) = 0;
  virtual async::Future<void> save(std::string deviceId, DeviceSchedule schedule) = 0;
  virtual async::Future<void> clear(std::string deviceId) = 0;
};

class SharedPrefsOwnScheduleStore final : public OwnScheduleStore {
 public:
  static constexpr const char* kLogTag = "schedule.store";
  // The key of an earlier single-player layout: removed, never read.
  static constexpr const char* kLegacyKey = "yosk_own_schedule_v1";

  SharedPrefsOwnScheduleStore(std::shared_ptr<storage::SharedPreferences> preferences, logging::ScopedAppLogger logger)
      : preferences_(std::move(preferences)), logger_(std::move(logger)) {}

  static std::string storageKey(const std::string& deviceId) { return std::string(kLegacyKey) + ":" + deviceId; }

  async::Future<std::optional<DeviceSchedule>> load(std::string deviceId) override;
  async::Future<void> save(std::string deviceId, DeviceSchedule schedule) override;
  async::Future<void> clear(std::string deviceId) override;

 private:
  std::optional<DeviceSchedule> decodeStored(const std::string& deviceId) const;

  std::shared_ptr<storage::SharedPreferences> preferences_;
  logging::ScopedAppLogger logger_;
  storage::SerializedStorageMutation chain_;
};

extern const di::FutureProvider<std::shared_ptr<OwnScheduleStore>> ownScheduleStoreProvider;

}  // namespace yosk::schedule
