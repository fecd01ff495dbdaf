#pragma once
// The language preference in the app's preferences store ("yosk.locale").
#include <memory>

#include "core/async/future.h"
#include "core/i18n/locale_preference.h"
#include "core/storage/shared_preferences.h"

namespace yosk::i18n {

class PreferencesLocalePreference final : public LocalePreference {
 public:
  // `preferences` completes once the store is installed and loaded.
  explicit PreferencesLocalePreference(
      async::Future<std::shared_ptr<storage::SharedPreferences>> preferences);

  async::Future<std::optional<std::string>> read() override;
  // Fails with StateError when the store reports that the write did not land.
  async::Future<void> write(const std::string& languageCode) override;

 private:
  async::Future<std::shared_ptr<storage::SharedPreferences>> preferences_;
};

}  // namespace yosk::i18n
