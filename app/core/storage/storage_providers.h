#pragma once
// Providers of the preferences and of a player's storage namespace.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/di/di.h"
#include "core/storage/shared_preferences.h"

namespace yosk::storage {

// The preferences API's instance; resolves once start-up has installed the
// durable store.
inline const auto sharedPreferencesProvider = di::FutureProvider<std::shared_ptr<SharedPreferences>>(
    "sharedPreferencesProvider", [](di::Ref) { return SharedPreferences::whenReady(); });

// The suffix of a player's preference keys and storage names: inside a
// player's runtime container its device id (the container overrides this);
// outside any runtime none.
inline const auto deviceRuntimeStorageNamespaceProvider = di::Provider<std::optional<std::string>>(
    "deviceRuntimeStorageNamespaceProvider", [](di::Ref) { return std::optional<std::string>(); });

// A key of one player's own: the base key, then "." and the namespace when
// one is set (an empty one too); the bare key outside any runtime.
inline std::string namespacedPreferenceKey(std::string_view base, const std::optional<std::string>& ns) {
  std::string key(base);
  if (ns) key += "." + *ns;
  return key;
}

}  // namespace yosk::storage
