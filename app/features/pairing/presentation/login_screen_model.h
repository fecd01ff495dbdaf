#pragma once
// The view model of LoginScreen: holds the login controller while the screen
// is open (closing the model is leaving the screen) and shows
// presentLoginScreen of its state. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include "core/di/di.h"
#include "features/pairing/application/login_controller.h"
#include "features/pairing/domain/login_state.h"
#include "features/pairing/presentation/login_presentation.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::pairing {

class LoginScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // "signIn", "spinner", "branches", "zones", "name" or "failure".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
  // Each {id, label}, in the service's order.
  Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
  Q_PROPERTY(QString zoneFullText READ zoneFullText NOTIFY changed)
  Q_PROPERTY(bool showChooseAnotherZone READ showChooseAnotherZone NOTIFY changed)
  Q_PROPERTY(QString pairingCodeLink READ pairingCodeLink NOTIFY changed)

 public:
  // `container` and `l10n` must outlive the model.
  LoginScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n, QObject* parent = nullptr);

  QString title() const { return QString::fromStdString(view_.title); }
  QString body() const;
  QString bodyText() const { return QString::fromStdString(view_.bodyText); }
  QVariantList choices() const;
  QString deviceName() const { return QString::fromStdString(state_.deviceName); }
  QString zoneFullText() const { return QString::fromStdString(view_.zoneFullText); }
  bool showChooseAnotherZone() const { return view_.showChooseAnotherZone; }
  QString pairingCodeLink() const { return QString::fromStdString(view_.pairingCodeLink); }

  // The e-mail is trimmed, the password sent as typed.
  Q_INVOKABLE void submit(const QString& email, const QString& password);
  // A branch or a zone button, by the body shown.
  Q_INVOKABLE void choose(const QString& id);
  Q_INVOKABLE bool canRegister(const QString& name) const;
  Q_INVOKABLE void confirmName(const QString& name);
  Q_INVOKABLE void chooseAnotherZone();
  Q_INVOKABLE void tryAgain();
  Q_INVOKABLE void openPairing();

 signals:
  void changed();
  void navigateRequested(const QString& path);

 private:
  void refresh();
  void withController(const std::function<void(LoginController&)>& fn);

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  LoginState state_;
  LoginScreenView view_;
  di::ProviderSubscription controller_;
};

}  // namespace yosk::pairing
