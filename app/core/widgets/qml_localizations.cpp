/*
 * Holds a pointer to the catalogue in force and mirrors its plain texts into the property map,
 * while plurals and formatted texts are asked of the catalogue on each call. A switch moves the
 * pointer, refills the map and only then signals, so a localeChanged handler already sees the new
 * texts.
 */
#include "core/widgets/qml_localizations.h"

#include "core/i18n/formatting.h"

namespace yosk::widgets {

QmlLocalizations::QmlLocalizations(QObject* parent)
    : QObject(parent),
      current_(&i18n::lookupAppLocalizations(i18n::supportedAppLocales().front())) {
  rebuildTexts();
}

void QmlLocalizations::setLocale(const i18n::AppLocale& locale) {
  const auto* next = &i18n::lookupAppLocalizations(locale);
  // Catalogues are compared by address, so two locales that resolve to the same catalogue cause no
  // signal.
  if (next == current_) return;
  current_ = next;
  rebuildTexts();
  Q_EMIT localeChanged();
}

void QmlLocalizations::follow(di::ProviderContainer& container) {
  // Firing immediately means setLocale() has already run once for the current locale during this
  // call.
  following_ = container.listen(
      i18n::localeControllerProvider,
      [this](const std::optional<i18n::AppLocale>&, const i18n::AppLocale& l) { setLocale(l); },
      {.fireImmediately = true});
}

QString QmlLocalizations::localeName() const {
  return QString::fromStdString(current_->localeName());
}

void QmlLocalizations::rebuildTexts() {
  // Both catalogues have the same keys (a test sees to it), so every key is
  // replaced and none goes stale.
  for (const auto& [key, entry] : current_->entries()) {
    // Plural entries need a count to choose a form, so they are left out of the map and reached
    // through plural().
    if (!entry.isPlural) {
      texts_.insert(QString::fromStdString(key), QString::fromStdString(entry.forms.begin()->second));
    }
  }
}

QString QmlLocalizations::plural(const QString& key, int count) const {
  return QString::fromStdString(current_->plural(key.toStdString(), count));
}

QString QmlLocalizations::format(const QString& key, const QVariantMap& args) const {
  i18n::AppLocalizations::Args converted;
  for (auto it = args.begin(); it != args.end(); ++it) {
    // Values go in as text: a month of 7 is passed as "7".
    converted.emplace(it.key().toStdString(), it.value().toString().toStdString());
  }
  return QString::fromStdString(current_->format(key.toStdString(), converted));
}

QString QmlLocalizations::formatBytes(qint64 bytes) const {
  return QString::fromStdString(i18n::formatBytes(bytes));
}

QString QmlLocalizations::formatClock(qint64 milliseconds) const {
  return QString::fromStdString(i18n::formatClock(std::chrono::milliseconds(milliseconds)));
}

}  // namespace yosk::widgets
