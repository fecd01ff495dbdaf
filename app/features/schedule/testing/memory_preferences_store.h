/*
 * Keeps the values in one map: reads hand out copies and writes change it before returning a
 * future that is already complete, so a test sees a new value without running the event loop.
 */
#pragma once
// A preferences store in memory whose writes land at once, for tests.
#include <memory>

#include "core/storage/preferences_store_platform.h"
#include "core/storage/shared_preferences.h"

namespace yosk::schedule::testing {

class MemoryPreferencesStore final : public storage::PreferencesStorePlatform {
 public:
  storage::PreferenceMap getAll() const override { return values_; }
  storage::PreferenceMap getAllWithParameters(const storage::GetAllParameters& parameters) const override {
    storage::PreferenceMap out;
    for (const auto& [key, value] : values_) {
      // Keys keep their prefix in the result: with prefix "a.", the entry "a.x" comes back as
      // "a.x" and "b.x" is left out.
      if (key.starts_with(parameters.prefix)) out.set(key, value);
    }
    return out;
  }
  async::Future<bool> setValue(const std::string& key, storage::PreferenceValue value) override {
    values_.set(key, std::move(value));
    return async::Future<bool>::value(true);
  }
  async::Future<bool> remove(const std::string& key) override {
    values_.remove(key);
    return async::Future<bool>::value(true);
  }

 private:
  storage::PreferenceMap values_;
};

// Builds a new store on each call, so two results share no values.
inline std::shared_ptr<storage::SharedPreferences> memoryPreferences() {
  return std::make_shared<storage::SharedPreferences>(std::make_shared<MemoryPreferencesStore>());
}

}  // namespace yosk::schedule::testing
