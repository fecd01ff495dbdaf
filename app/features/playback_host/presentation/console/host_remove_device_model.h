/*
 * Declares the QML face of the removal: properties that read straight from the owned
 * HostRemoveDevice, and invokable methods that hand the user's actions to it. Apart from the
 * frame, the only state it adds is whether a snapshot has been seen.
 */
#pragma once
// The view model of a player's "remove" route over HostRemoveDevice. Loop
// thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "features/playback_host/presentation/console/host_console_models.h"
#include "features/playback_host/presentation/console/host_remove_device.h"

namespace yosk::playback_host {

// The getters use screen_ without a check, so it must be set from the constructor until
// destruction.
class HostRemoveDeviceModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool hasSubject READ hasSubject NOTIFY changed)
  // "authenticate", "review", "removing", "pendingNetwork" or "removed".
  Q_PROPERTY(QString step READ step NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString zoneName READ zoneName NOTIFY changed)
  Q_PROPERTY(QString playerName READ playerName NOTIFY changed)
  Q_PROPERTY(QString outputName READ outputName NOTIFY changed)
  Q_PROPERTY(QString bindingLabel READ bindingLabel NOTIFY changed)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed)  // empty: none
  Q_PROPERTY(bool signingIn READ signingIn NOTIFY changed)
  Q_PROPERTY(QObject* frame READ frame CONSTANT)

 public:
  HostRemoveDeviceModel(HostConsoleContext context, std::string deviceId, QObject* parent = nullptr);
  ~HostRemoveDeviceModel() override;

  // Together with hasSubject this tells two cases apart: no snapshot yet, and snapshots that have
  // not contained the player.
  bool loading() const { return !sawSnapshot_; }
  // Once true it stays true, because the subject is not replaced or cleared.
  bool hasSubject() const { return screen_->subject().has_value(); }
  QString step() const;
  QString title() const;
  QString zoneName() const;
  QString playerName() const;
  QString outputName() const;
  QString bindingLabel() const;
  QString failureText() const;
  bool signingIn() const { return screen_->signingIn(); }
  QObject* frame() { return &frame_; }

  Q_INVOKABLE void signIn(const QString& email, const QString& password);
  Q_INVOKABLE void remove();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void openPlayerList();

 signals:
  void changed();

 private:
  HostConsoleContext context_;
  HostFrameModel frame_;
  bool sawSnapshot_ = false;
  // Built in the constructor body with callbacks that capture this model, so it must not outlive
  // it.
  std::unique_ptr<HostRemoveDevice> screen_;
  // Declared last so that even the default destruction order would end it before screen_.
  di::ProviderSubscription snapshots_;
};

}  // namespace yosk::playback_host
