#pragma once
// The view model of the shell's consent gate and its prompt
// (TelemetryConsentPrompt.qml) over one player's container: asks at most
// once, a frame after the prompt provider reads true, hides while a page
// covers the shell, and stores the venue's answer. Loop thread; QML calls
// enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include "core/di/di.h"
#include "features/settings/presentation/telemetry_consent_gate.h"

namespace yosk::widgets {
class QmlLocalizations;
}
namespace yosk::update {
class UrlLauncher;
}

namespace yosk::settings {

class TelemetryConsentGateModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool promptVisible READ promptVisible NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // The failure text under the buttons; empty when none.
  Q_PROPERTY(QString failure READ failure NOTIFY changed)

 public:
  // The container (a player's) and `l10n` must outlive the model.
  // `launcher` (may be null) opens the privacy policy.
  TelemetryConsentGateModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                            update::UrlLauncher* launcher, QObject* parent = nullptr);

  bool promptVisible() const { return gate_.promptVisible(); }
  bool busy() const { return busy_; }
  QString failure() const { return failure_; }
  const TelemetryConsentGate& gate() const { return gate_; }

  // Whether every route around the gate is the topmost of its navigator.
  Q_INVOKABLE void setRoutesCurrent(bool current);
  // "Turn on" (true) or "Don't send" (false).
  Q_INVOKABLE void answer(bool granted);
  Q_INVOKABLE void openPrivacyPolicy();

 signals:
  void changed();

 private:
  void promptChanged(bool prompt);

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  update::UrlLauncher* launcher_;
  di::ProviderSubscription prompt_;
  TelemetryConsentGate gate_;
  bool busy_ = false;
  QString failure_;
};

}  // namespace yosk::settings
