/*
 * Publishes a locale at once and corrects it when the stored code arrives. build() starts the read
 * and returns without waiting; setLocale() chains read, write and publish. Both record the result
 * in shown_, which a later build() starts from.
 */
#include "core/i18n/locale_controller.h"

namespace yosk::i18n {

AppLocale LocaleController::build() {
  const auto preference = ref().watch(localePreferenceProvider);
  // Ends with this build, so a superseded read publishes nothing.
  auto current = std::make_shared<bool>(true);
  ref().onDispose([current] { *current = false; });
  async::detach(preference->read()
                    .catchError([](std::exception_ptr) { return std::optional<std::string>(); })
                    .then([this, current](const std::optional<std::string>& code) {
                      // The read may finish after a rebuild or after the controller is gone;
                      // either way its result is dropped.
                      if (!*current || !mounted()) return;
                      shown_ = resolveAppLocale(code ? &*code : nullptr);
                      setState(*shown_);
                    }));
  return shown_.value_or(resolveAppLocale(nullptr));
}

async::Future<void> LocaleController::setLocale(AppLocale locale) {
  const auto preference = ref().read(localePreferenceProvider);
  // The value read is ignored; the step only makes the write wait for loading, and a failed read
  // does not prevent it.
  return preference->read()
      .catchError([](std::exception_ptr) { return std::optional<std::string>(); })
      .then([preference, locale](const std::optional<std::string>&) {
        return preference->write(locale.languageCode);
      })
      .then([this, locale] {
        // The code is already stored here, so without a listener the future still succeeds.
        if (!mounted()) return;
        shown_ = locale;
        setState(locale);
      });
}

}  // namespace yosk::i18n
