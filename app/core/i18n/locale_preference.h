#pragma once
// The language preference seam of the locale controller.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/errors.h"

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

// The preference behind localeControllerProvider; the app root overrides
// it with the preferences store's "yosk.locale".
inline const auto localePreferenceProvider = di::Provider<std::shared_ptr<LocalePreference>>(
    "localePreferenceProvider", [](di::Ref) -> std::shared_ptr<LocalePreference> {
      throw StateError("localePreferenceProvider: no preferences store is wired in");
    });

}  // namespace yosk::i18n
