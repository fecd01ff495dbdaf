#include "features/schedule/data/shuffled_occurrence_store.h"

#include "core/storage/storage_providers.h"

namespace yosk::schedule {

std::optional<std::string> SharedPrefsShuffledOccurrenceStore::read() const {
  try {
    return preferences_->getString(key_);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

async::Future<void> SharedPrefsShuffledOccurrenceStore::write(std::string occurrenceId) {
  return chain_.run([this, id = std::move(occurrenceId)]() -> async::Future<void> {
    auto writing = preferences_->setString(key_, id);
    co_await writing;
  });
}

const di::FutureProvider<std::shared_ptr<ShuffledOccurrenceStore>> shuffledOccurrenceStoreProvider(
    "shuffledOccurrenceStoreProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<ShuffledOccurrenceStore>> {
      auto key = storage::namespacedPreferenceKey(SharedPrefsShuffledOccurrenceStore::kBaseKey,
                                                  ref.watch(storage::deviceRuntimeStorageNamespaceProvider));
      auto waiting = ref.watch(storage::sharedPreferencesProvider.future());
      auto preferences = co_await waiting;
      co_return std::make_shared<SharedPrefsShuffledOccurrenceStore>(preferences, key);
    });

}  // namespace yosk::schedule
