/*
 * Reads and writes the language code through a future of the preferences store. Both operations
 * chain onto that one future, so calls made before the store has loaded simply wait, and a failed
 * load fails them too.
 */
#include "core/i18n/preferences_locale_preference.h"

#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"

namespace yosk::i18n {

PreferencesLocalePreference::PreferencesLocalePreference(
    async::Future<std::shared_ptr<storage::SharedPreferences>> preferences)
    : preferences_(std::move(preferences)) {}

async::Future<std::optional<std::string>> PreferencesLocalePreference::read() {
  return preferences_.then([](const std::shared_ptr<storage::SharedPreferences>& prefs) {
    return prefs->getString(kKey);
  });
}

async::Future<void> PreferencesLocalePreference::write(const std::string& languageCode) {
  // The code is captured by value because this step may run after the caller's string is gone.
  return preferences_
      .then([languageCode](const std::shared_ptr<storage::SharedPreferences>& prefs) {
        return prefs->setString(kKey, languageCode);
      })
      .then([](bool landed) {
        // Turns a reported false into a failed future, so that steps chained after the write do
        // not run.
        if (!landed) throw StateError("the language choice could not be stored");
      });
}

std::shared_ptr<LocalePreference> makeLocalePreference(const di::Ref& ref) {
  return std::make_shared<PreferencesLocalePreference>(
      ref.watch(storage::sharedPreferencesProvider.future()));
}

}  // namespace yosk::i18n
