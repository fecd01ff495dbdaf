#pragma once
// The language preference seam of the locale controller.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"

namespace yosk::i18n {

// Where the chosen language code lives (the preferences store, key
// "yosk.locale"). read() completes once the store has loaded (every call
// waits for the same load); write() completes when the store has taken the
// value and fails when it cannot.
class LocalePreference {
 public:
  static constexpr const char* kKey = "yosk.locale";
  virtual ~LocalePreference() = default;
  virtual async::Future<std::optional<std::string>> read() = 0;
  virtual async::Future<void> write(const std::string& languageCode) = 0;
};

// The preference behind localeControllerProvider: "yosk.locale" in the
// preferences of sharedPreferencesProvider (tests override it).
std::shared_ptr<LocalePreference> makeLocalePreference(const di::Ref& ref);
inline const auto localePreferenceProvider = di::Provider<std::shared_ptr<LocalePreference>>(
    "localePreferenceProvider", [](di::Ref ref) { return makeLocalePreference(ref); });

}  // namespace yosk::i18n
