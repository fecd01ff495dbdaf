#pragma once
// The view model of one player's shell over its runtime container: the one
// banner of the slot (shell_banner_slot) with the takeover and status-note
// texts, the queue side panel's flag and whether the now-playing state is
// settled, and the models of the gates and banners it places. While it lives
// it keeps the player's health diagnostics coordinator started. Loop thread;
// QML calls enter through QtEventLoop::dispatch. The container must outlive
// the model.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/di/di.h"
#include "features/playback_health/application/playback_health.h"
#include "features/shell/application/shell_banner_slot.h"

namespace yosk::widgets {
class QmlLocalizations;
class UpdateBannerModel;
}  // namespace yosk::widgets

namespace yosk::update {
class UrlLauncher;
}

namespace yosk::shell {

// Whether the player's now-playing state is settled (neither loading,
// refreshing nor failed).
extern const di::Provider<bool> nowPlayingSettledProvider;

// The models the shell's gates and banners draw; any may be null (that gate
// is then transparent, that banner empty).
struct PlayerShellChildren {
  std::unique_ptr<QObject> supportSession;    // SupportSessionModel: gate and banner
  std::unique_ptr<QObject> telemetryConsent;  // TelemetryConsentGateModel
  std::unique_ptr<QObject> diagnostics;       // DiagnosticsModel: the gate
  std::unique_ptr<QObject> playbackIssue;     // PlaybackIssueBannerHostModel
};
// `displayName`: the player's name on the playback-issue banner (none in
// single usage mode).
using PlayerShellChildrenFactory =
    std::function<PlayerShellChildren(di::ProviderContainer&, std::optional<std::string> displayName)>;
// The player's own: each model over `container`; `launcher` opens the privacy policy.
PlayerShellChildren makePlayerShellChildren(di::ProviderContainer& container, std::optional<std::string> displayName,
                                            update::UrlLauncher* launcher);

class PlayerShellModel : public QObject {
  Q_OBJECT
  // "none", "supportSession", "supportRestoring", "takeover", "playbackIssue",
  // "stationStopped", "update" or "statusNote".
  Q_PROPERTY(QString banner READ banner NOTIFY changed)
  Q_PROPERTY(QString takeoverMessage READ takeoverMessage NOTIFY changed)
  Q_PROPERTY(QString statusNote READ statusNote NOTIFY changed)
  Q_PROPERTY(bool queueOpen READ queueOpen NOTIFY changed)
  // Open and the now-playing state settled.
  Q_PROPERTY(bool queuePanelShown READ queuePanelShown NOTIFY changed)
  Q_PROPERTY(QObject* supportSession READ supportSession CONSTANT)
  Q_PROPERTY(QObject* telemetryConsent READ telemetryConsent CONSTANT)
  Q_PROPERTY(QObject* diagnostics READ diagnostics CONSTANT)
  Q_PROPERTY(QObject* playbackIssue READ playbackIssue CONSTANT)

 public:
  // `update` (may be null) is the app's update banner; it must outlive the model.
  PlayerShellModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                   widgets::UpdateBannerModel* update, PlayerShellChildren children, QObject* parent = nullptr);
  ~PlayerShellModel() override;

  ShellBanner shownBanner() const { return shellBannerOf(inputs()); }
  QString banner() const;
  QString takeoverMessage() const;
  QString statusNote() const;
  bool queueOpen() const { return queueOpen_; }
  bool queuePanelShown() const { return queueOpen_ && settled_; }
  QObject* supportSession() const { return children_.supportSession.get(); }
  QObject* telemetryConsent() const { return children_.telemetryConsent.get(); }
  QObject* diagnostics() const { return children_.diagnostics.get(); }
  QObject* playbackIssue() const { return children_.playbackIssue.get(); }

  Q_INVOKABLE void dismissTakeover();
  Q_INVOKABLE void dismissStationStop();
  // The player bar's queue button and the panel's close.
  Q_INVOKABLE void toggleQueue();

 signals:
  void changed();

 private:
  ShellBannerInputs inputs() const;

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  widgets::UpdateBannerModel* update_;
  PlayerShellChildren children_;
  std::optional<std::string> takeover_;
  bool supportActive_ = false;
  bool supportRestoring_ = false;
  ShellIssueImpact issue_ = ShellIssueImpact::none;
  std::optional<playback_health::PlaybackStatusNote> note_;
  bool stationStopped_ = false;
  bool settled_ = false;
  bool queueOpen_ = false;
  std::vector<di::ProviderSubscription> subscriptions_;
};

}  // namespace yosk::shell
