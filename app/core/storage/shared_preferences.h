#pragma once
// The preferences API features use: typed getters over an in-memory copy,
// setters that change it at once and report whether the write landed. Keys
// are the features' own ("yosk.locale"); the store sees them with
// kPreferencesKeyPrefix in front. Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/storage/preferences_store_platform.h"

namespace yosk::storage {

class SharedPreferences {
 public:
  // The instance over the installed store (StateError before installation).
  static std::shared_ptr<SharedPreferences> getInstance();
  // The instance once a store is installed: at once, or when it is.
  static async::Future<std::shared_ptr<SharedPreferences>> whenReady();
  // Forgets the shared instance (tests install a new store).
  static void resetInstance();

  explicit SharedPreferences(std::shared_ptr<PreferencesStorePlatform> store);

  std::optional<bool> getBool(const std::string& key) const;
  std::optional<std::int64_t> getInt(const std::string& key) const;
  std::optional<double> getDouble(const std::string& key) const;
  std::optional<std::string> getString(const std::string& key) const;
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;
  // Any stored value, or null.
  const PreferenceValue* get(const std::string& key) const;
  bool containsKey(const std::string& key) const;
  std::set<std::string> getKeys() const;

  async::Future<bool> setBool(const std::string& key, bool value);
  async::Future<bool> setInt(const std::string& key, std::int64_t value);
  async::Future<bool> setDouble(const std::string& key, double value);
  async::Future<bool> setString(const std::string& key, std::string value);
  async::Future<bool> setStringList(const std::string& key, std::vector<std::string> value);
  async::Future<bool> remove(const std::string& key);

 private:
  async::Future<bool> set(const std::string& key, PreferenceValue value);
  template <class T>
  std::optional<T> typed(const std::string& key) const;

  std::shared_ptr<PreferencesStorePlatform> store_;
  PreferenceMap cache_;  // keys without the prefix
};

}  // namespace yosk::storage
