#include "core/i18n/locale_controller.h"

namespace yosk::i18n {

LocaleController::LocaleController(std::shared_ptr<LocalePreference> preference)
    : preference_(std::move(preference)),
      changes_(resolveAppLocale(nullptr), /*sync=*/true),
      loaded_(load()) {}

async::Future<void> LocaleController::load() {
  std::weak_ptr<bool> alive = alive_;
  // An unreadable preference counts as none: Vietnamese.
  return preference_->read()
      .catchError([](std::exception_ptr) { return std::optional<std::string>(); })
      .then([this, alive](const std::optional<std::string>& code) {
        if (alive.expired()) return;
        const auto next = resolveAppLocale(code ? &*code : nullptr);
        if (!(next == locale())) changes_.add(next);
      });
}

LocaleController::~LocaleController() {
  alive_.reset();
  changes_.close();
}

async::Future<void> LocaleController::setLocale(AppLocale locale) {
  std::weak_ptr<bool> alive = alive_;
  auto preference = preference_;
  return loaded_
      .then([preference, code = locale.languageCode] { return preference->write(code); })
      .then([this, alive, locale] {
        if (alive.expired()) return;
        if (!(locale == this->locale())) changes_.add(locale);
      });
}

}  // namespace yosk::i18n
