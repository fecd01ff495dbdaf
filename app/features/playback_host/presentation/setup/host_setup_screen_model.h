#pragma once
// The view model of HostSetupScreen: holds the wizard's controller for one
// purpose while the screen is open (dropping the model ends the setup
// session) and shows presentHostSetup of its state. It leaves the wizard by
// navigateRequested: when a setup completes, when an upgrade finishes on its
// own, or when cancelling says so. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "core/di/di.h"
#include "features/playback_host/presentation/setup/host_setup_controller.h"
#include "features/playback_host/presentation/setup/host_setup_presentation.h"

class QQmlEngine;

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::playback_host {

class HostSetupScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // "welcome", "credentials", "pairing", "location", "modeChange", "output",
  // "review", "modeReview", "recovery" or "completion".
  Q_PROPERTY(QString page READ page NOTIFY changed)
  Q_PROPERTY(QStringList progressLabels READ progressLabels NOTIFY changed)
  Q_PROPERTY(int progressPosition READ progressPosition NOTIFY changed)
  Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
  Q_PROPERTY(QString issue READ issue NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)
  Q_PROPERTY(bool cancelEnabled READ cancelEnabled NOTIFY changed)
  Q_PROPERTY(bool showActions READ showActions NOTIFY changed)
  Q_PROPERTY(bool showBack READ showBack NOTIFY changed)
  Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY changed)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(bool primaryBusy READ primaryBusy NOTIFY changed)
  // The page's texts and choices (HostSetupPageView by field name).
  Q_PROPERTY(QVariantMap body READ body NOTIFY changed)
  // The player name of the state; the location page's field follows it.
  Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)

 public:
  // `container` and `l10n` must outlive the model.
  HostSetupScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n, HostSetupPurpose purpose,
                       QObject* parent = nullptr);
  ~HostSetupScreenModel() override;

  QString title() const { return QString::fromStdString(view_.title); }
  QString page() const;
  QStringList progressLabels() const;
  int progressPosition() const { return view_.progress.position; }
  QString progressLabel() const { return QString::fromStdString(view_.progress.accessibilityLabel); }
  QString issue() const { return QString::fromStdString(view_.issue.value_or("")); }
  bool busy() const { return state_ && state_->busy; }
  bool showCancel() const { return view_.showCancel; }
  bool cancelEnabled() const { return view_.cancelEnabled; }
  bool showActions() const { return view_.showActions; }
  bool showBack() const { return view_.showBack; }
  bool backEnabled() const { return view_.backEnabled; }
  QString primaryLabel() const { return QString::fromStdString(view_.primaryLabel.value_or("")); }
  bool primaryEnabled() const { return view_.primaryEnabled; }
  bool primaryBusy() const { return view_.primaryBusy; }
  QVariantMap body() const { return body_; }
  QString deviceName() const { return state_ ? QString::fromStdString(state_->deviceName) : QString(); }
  const HostSetupView& view() const { return view_; }
  const std::optional<HostSetupState>& state() const { return state_; }

  Q_INVOKABLE void signIn();
  Q_INVOKABLE void pairWithCode();
  Q_INVOKABLE void setUpMultiple();
  Q_INVOKABLE void submitCredentials(const QString& email, const QString& password);
  Q_INVOKABLE void confirmOnsite(bool confirmed);
  Q_INVOKABLE void selectLocation(const QString& locationId);
  Q_INVOKABLE void continueLocation(const QString& typedName);
  // "single" or "multi".
  Q_INVOKABLE void selectUsageMode(const QString& mode);
  Q_INVOKABLE void selectOutput(const QString& selectionId);
  Q_INVOKABLE void runListenTest();
  Q_INVOKABLE void acknowledgeListenTest(bool heard);
  Q_INVOKABLE void primary();
  Q_INVOKABLE void back();
  Q_INVOKABLE void cancel();
  // The completion page's button: ends the session, then leaves.
  Q_INVOKABLE void openDestination();
  Q_INVOKABLE void addPlayer();

 signals:
  void changed();
  void navigateRequested(const QString& path);

 private:
  std::shared_ptr<HostSetupController> controller() const;
  void refresh();

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  HostSetupPurpose purpose_;
  std::optional<HostSetupState> state_;
  HostSetupView view_;
  QVariantMap body_;
  di::ProviderSubscription watching_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers "Yosk.HostSetup" (HostSetupScreen and its pages) with the shared widgets.
void installHostSetupQml(QQmlEngine& engine);

}  // namespace yosk::playback_host
