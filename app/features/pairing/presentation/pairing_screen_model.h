#pragma once
// The view model of PairingScreen: holds the pairing controller while the
// screen is open (closing the model is leaving the screen) and shows
// presentPairingScreen of its state. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include "core/di/di.h"
#include "features/pairing/domain/pairing_state.h"
#include "features/pairing/presentation/pairing_presentation.h"

class QQmlEngine;

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::pairing {

class PairingScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString instruction READ instruction NOTIFY changed)
  // "spinner", "code" or "failure".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString bodyText READ bodyText NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
  Q_PROPERTY(QString retryLabel READ retryLabel NOTIFY changed)
  Q_PROPERTY(QString signInLink READ signInLink NOTIFY changed)

 public:
  // `container` and `l10n` must outlive the model.
  PairingScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n, QObject* parent = nullptr);

  QString title() const { return QString::fromStdString(view_.title); }
  QString instruction() const { return QString::fromStdString(view_.instruction); }
  QString body() const;
  QString bodyText() const { return QString::fromStdString(view_.bodyText); }
  QString code() const { return QString::fromStdString(view_.code); }
  bool showRetry() const { return view_.showRetry; }
  QString retryLabel() const { return QString::fromStdString(view_.retryLabel); }
  QString signInLink() const { return QString::fromStdString(view_.signInLink); }

  // "New code".
  Q_INVOKABLE void retry();
  // The door link: asks the shell to open the sign-in screen.
  Q_INVOKABLE void openSignIn();

 signals:
  void changed();
  void navigateRequested(const QString& path);

 private:
  void refresh();

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  PairingState state_;
  PairingScreenView view_;
  di::ProviderSubscription controller_;
};

// Registers "Yosk.Pairing" (PairingScreen, LoginScreen, OnboardingDoorLink) with the
// shared widgets.
void installPairingQml(QQmlEngine& engine);

}  // namespace yosk::pairing
