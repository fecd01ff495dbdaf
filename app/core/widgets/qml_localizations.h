#pragma once
// The texts as QML sees them ("L10n" in Yosk.Core). Bind to `L10n.t.<key>`:
// every key of `t` changes when the language does, so every open screen
// shows the new texts at once. A binding that calls format() or plural()
// reads `L10n.localeName` too, to be re-evaluated. Texts that depend on
// state are made by the C++ view models, which listen to the same locale.
#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariantMap>

#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "core/i18n/locale_controller.h"

namespace yosk::widgets {

class QmlLocalizations : public QObject {
  Q_OBJECT
  Q_PROPERTY(QQmlPropertyMap* t READ texts CONSTANT)
  Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
  Q_PROPERTY(bool isVietnamese READ isVietnamese NOTIFY localeChanged)

 public:
  explicit QmlLocalizations(QObject* parent = nullptr);

  const i18n::AppLocalizations& localizations() const { return *current_; }
  // Switches every text; does nothing when the locale is already in force.
  void setLocale(const i18n::AppLocale& locale);
  // Takes the container's locale (localeControllerProvider) now and on
  // every change, until follow() is called again. The container must
  // outlive this object or the next follow().
  void follow(di::ProviderContainer& container);

  QQmlPropertyMap* texts() { return &texts_; }
  QString localeName() const;
  bool isVietnamese() const { return current_->isVietnamese(); }

  // Read `L10n.t` in the same binding so that it is re-evaluated.
  Q_INVOKABLE QString plural(const QString& key, int count) const;
  Q_INVOKABLE QString format(const QString& key, const QVariantMap& args) const;
  Q_INVOKABLE QString formatBytes(qint64 bytes) const;
  Q_INVOKABLE QString formatClock(qint64 milliseconds) const;

 signals:
  void localeChanged();

 private:
  void rebuildTexts();

  const i18n::AppLocalizations* current_;
  di::ProviderSubscription following_;
  QQmlPropertyMap texts_;
};

}  // namespace yosk::widgets
