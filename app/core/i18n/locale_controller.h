#pragma once
// The app's locale: Vietnamese until the stored choice is read, then the
// stored one ("yosk.locale"); a change is stored first and published after.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "core/i18n/locale_preference.h"

namespace yosk::i18n {

class LocaleController : public di::Notifier<AppLocale> {
 public:
  // Vietnamese (or the locale already shown, on a rebuild) until the stored
  // code is read; an unreadable preference counts as none.
  AppLocale build() override;

  // Waits for the stored preference, stores the code, then publishes. A
  // failed write leaves the locale as it was and fails the future.
  async::Future<void> setLocale(AppLocale locale);

 private:
  std::optional<AppLocale> shown_;
};

inline const auto localeControllerProvider =
    di::NotifierProvider<LocaleController>("localeControllerProvider");

}  // namespace yosk::i18n
