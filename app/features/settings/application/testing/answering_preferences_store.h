#pragma once
// A preferences store in memory whose writes answer as a test scripts them.
// Like the durable store, a change is visible at once whatever its write
// answers later.
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/storage/preferences_store_platform.h"

namespace yosk::settings::testing {

class AnsweringPreferencesStore final : public storage::PreferencesStorePlatform {
 public:
  enum class Answer {
    landed,     // true
    notLanded,  // false
    fails,      // an error
    held,       // later, through `held` (in call order)
  };

  storage::PreferenceMap getAll() const override { return values; }
  storage::PreferenceMap getAllWithParameters(const storage::GetAllParameters& parameters) const override {
    storage::PreferenceMap out;
    for (const auto& [key, value] : values) {
      if (key.starts_with(parameters.prefix)) out.set(key, value);
    }
    return out;
  }
  async::Future<bool> setValue(const std::string& key, storage::PreferenceValue value) override {
    storage::checkStorablePreference(value);
    values.set(key, std::move(value));
    return answerNext();
  }
  async::Future<bool> remove(const std::string& key) override {
    values.remove(key);
    return answerNext();
  }

  // The text under a feature's key ("app." in front), or "<absent>".
  std::string textAt(const std::string& key) const {
    const auto* value = values.find(std::string(storage::kPreferencesKeyPrefix) + key);
    if (value == nullptr) return "<absent>";
    if (const auto* text = std::get_if<std::string>(value)) return *text;
    return "<not a text>";
  }

  std::deque<Answer> script;  // the next writes' answers; landed once empty
  std::vector<async::Promise<bool>> held;
  storage::PreferenceMap values;
  int writes = 0;

 private:
  async::Future<bool> answerNext() {
    ++writes;
    const Answer answer = script.empty() ? Answer::landed : script.front();
    if (!script.empty()) script.pop_front();
    switch (answer) {
      case Answer::landed:
        return async::Future<bool>::value(true);
      case Answer::notLanded:
        return async::Future<bool>::value(false);
      case Answer::fails:
        return async::Future<bool>::error(std::runtime_error("disk full"));
      case Answer::held:
        break;
    }
    held.emplace_back();
    return held.back().future();
  }
};

}  // namespace yosk::settings::testing
