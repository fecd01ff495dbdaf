/*
 * Keeps one quality preference in step with the store. build() watches the storage namespace and
 * the preferences, so a change in either recomputes the quality, while setQuality() only reads
 * them, writes the text and sets the state once the write has completed.
 */
#include "features/settings/application/quality_controller.h"

#include <string>

#include "core/storage/storage_providers.h"

namespace yosk::settings {

player::AudioQuality QualityController::build() {
  const auto key = storage::namespacedPreferenceKey(key_, ref().watch(storage::deviceRuntimeStorageNamespaceProvider));
  const auto preferences = ref().watch(storage::sharedPreferencesProvider);
  if (!preferences.hasValue()) return player::AudioQuality::mp3128;
  const auto stored = (*preferences.value())->getString(key);
  if (!stored) return player::audioQualityFromStorage(std::nullopt);
  return player::audioQualityFromStorage(std::string_view(*stored));
}

async::Future<void> QualityController::setQuality(player::AudioQuality quality) {
  // Kept alive by the frame, so a write that outlives the provider still finishes.
  const auto self = shared_from_this();
  // Worked out before the first co_await, so the write goes to the namespace in force at the call.
  const auto key = storage::namespacedPreferenceKey(key_, ref().read(storage::deviceRuntimeStorageNamespaceProvider));
  auto ready = ref().read(storage::sharedPreferencesProvider.future());
  const auto preferences = co_await ready;
  auto written = preferences->setString(key, std::string(player::audioQualityStorageText(quality)));
  co_await written;
  setState(quality);
}

}  // namespace yosk::settings
