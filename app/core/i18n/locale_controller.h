#pragma once
// The app's locale: Vietnamese until the stored choice is read, then the
// stored one ("yosk.locale"); a change is stored first and published after.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/i18n/app_localizations.h"

namespace yosk::i18n {

// Where the chosen language code lives (the preferences store, key
// "yosk.locale"). read() completes once the store has loaded; write()
// completes when the store has taken the value and fails when it cannot.
class LocalePreference {
 public:
  static constexpr const char* kKey = "yosk.locale";
  virtual ~LocalePreference() = default;
  virtual async::Future<std::optional<std::string>> read() = 0;
  virtual async::Future<void> write(const std::string& languageCode) = 0;
};

class LocaleController {
 public:
  // Starts reading the preference on the current loop.
  explicit LocaleController(std::shared_ptr<LocalePreference> preference);
  ~LocaleController();
  LocaleController(const LocaleController&) = delete;
  LocaleController& operator=(const LocaleController&) = delete;

  const AppLocale& locale() const { return *changes_.value(); }
  // The current locale first, then every change.
  async::Stream<AppLocale> changes() const { return changes_.stream(); }

  // Waits for the stored preference, stores the code, then publishes. A
  // failed write leaves the locale as it was and fails the future.
  async::Future<void> setLocale(AppLocale locale);

 private:
  async::Future<void> load();

  std::shared_ptr<LocalePreference> preference_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  async::ValueStreamController<AppLocale> changes_;
  async::Future<void> loaded_;
};

}  // namespace yosk::i18n
