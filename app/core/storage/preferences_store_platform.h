#pragma once
// The platform side of the preferences API: the store that SharedPreferences
// reads and writes through. Start-up installs the durable store as the
// instance before any feature reads a preference. Loop thread only.
#include <memory>
#include <string>
#include <string_view>

#include "core/async/future.h"
#include "core/storage/preference_map.h"

namespace yosk::storage {

// Put in front of every key by SharedPreferences; only such keys are read back.
inline constexpr std::string_view kPreferencesKeyPrefix = "app.";

struct GetAllParameters {
  std::string prefix{kPreferencesKeyPrefix};
};

class PreferencesStorePlatform {
 public:
  virtual ~PreferencesStorePlatform() = default;

  virtual PreferenceMap getAll() const = 0;
  virtual PreferenceMap getAllWithParameters(const GetAllParameters& parameters) const = 0;
  // The change is visible at once; the future says whether its write landed.
  // Throws ArgumentError for a value that cannot be stored.
  virtual async::Future<bool> setValue(const std::string& key, PreferenceValue value) = 0;
  virtual async::Future<bool> remove(const std::string& key) = 0;

  // The installed store, or null before start-up has installed one.
  static std::shared_ptr<PreferencesStorePlatform> instance();
  static void setInstance(std::shared_ptr<PreferencesStorePlatform> store);
  // Completes with the instance once one is installed.
  static async::Future<std::shared_ptr<PreferencesStorePlatform>> whenInstalled();
};

// A value a store can write: finite numbers, UTF-8 strings. ArgumentError otherwise.
void checkStorablePreference(const PreferenceValue& value);

}  // namespace yosk::storage
