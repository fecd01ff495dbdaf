#pragma once
// The one occurrence id last started in a shuffled order, per player, so a
// restart in the middle of a shuffled slot does not deal it again. Loop
// thread only.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/storage/serialized_storage_mutation.h"
#include "core/storage/shared_preferences.h"

namespace yosk::schedule {

class ShuffledOccurrenceStore {
 public:
  virtual ~ShuffledOccurrenceStore() = default;
  // None when nothing is stored or reading fails.
  virtual std::optional<std::string> read() const = 0;
  virtual async::Future<void> write(std::string occurrenceId) = 0;
};

class SharedPrefsShuffledOccurrenceStore final : public ShuffledOccurrenceStore {
 public:
  static constexpr const char* kBaseKey = "yosk.scheduleLastShuffledOccurrence";

  SharedPrefsShuffledOccurrenceStore(std::shared_ptr<storage::SharedPreferences> preferences, std::string key)
      : preferences_(std::move(preferences)), key_(std::move(key)) {}

  std::optional<std::string> read() const override;
  async::Future<void> write(std::string occurrenceId) override;

 private:
  std::shared_ptr<storage::SharedPreferences> preferences_;
  std::string key_;
  storage::SerializedStorageMutation chain_;
};

extern const di::FutureProvider<std::shared_ptr<ShuffledOccurrenceStore>> shuffledOccurrenceStoreProvider;

}  // namespace yosk::schedule
