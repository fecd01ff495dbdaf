#pragma once
// The view model of the computer settings page (HostSettingsScreen.qml),
// made over the host's container: what this computer is, the computer-wide
// cards in multi usage mode, how the app is used with the zones' counts, the
// audio outputs and the diagnostics summary. Navigation goes through the
// callbacks the router's mount gives. Loop thread; QML calls enter through
// QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/settings/presentation/host_settings_presentation.h"
#include "features/settings/presentation/settings_card_models.h"

namespace yosk::settings {

struct HostSettingsNavigation {
  std::function<void()> back;         // go "/host"
  std::function<void()> changeSetup;  // push "/host/setup?purpose=mode"
  // The port's zone-quota refresh, run once per opening of the page and not
  // awaited (a failure keeps the last counts, marked stale).
  std::function<async::Future<void>()> refreshZoneQuotas;
};

class HostSettingsScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString hostName READ hostName NOTIFY changed)
  Q_PROPERTY(QString customer READ customer NOTIFY changed)
  Q_PROPERTY(QString appVersion READ appVersion NOTIFY changed)
  Q_PROPERTY(bool computerWide READ computerWide NOTIFY changed)
  Q_PROPERTY(bool showStartup READ showStartup NOTIFY changed)
  Q_PROPERTY(QString usageTitle READ usageTitle NOTIFY changed)
  Q_PROPERTY(bool changeSetupEnabled READ changeSetupEnabled NOTIFY changed)
  // Each {title, line}.
  Q_PROPERTY(QVariantList quotas READ quotas NOTIFY changed)
  Q_PROPERTY(QString diagnostics READ diagnostics NOTIFY changed)
  Q_PROPERTY(bool outputsLoading READ outputsLoading NOTIFY changed)
  Q_PROPERTY(bool outputsFailed READ outputsFailed NOTIFY changed)
  Q_PROPERTY(bool outputsEmpty READ outputsEmpty NOTIFY changed)
  // Each {title (the label), line ("In use by …" or empty)}.
  Q_PROPERTY(QVariantList outputs READ outputs NOTIFY changed)
  Q_PROPERTY(QObject* autostart READ autostart CONSTANT)
  Q_PROPERTY(QObject* language READ language CONSTANT)
  Q_PROPERTY(QObject* storage READ storage CONSTANT)
  // The console's frame model (Yosk.HostConsole's HostFrame), or null.
  Q_PROPERTY(QObject* frame READ frame CONSTANT)

 public:
  // The container (the host's) and `l10n` must outlive the model. `storage`
  // is the shared storage card's model (Yosk.Downloads), or null.
  HostSettingsScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                          HostSettingsNavigation navigation, QObject* storage = nullptr, QObject* parent = nullptr);
  ~HostSettingsScreenModel() override;

  bool loading() const { return view_.loading; }
  QString hostName() const { return q(view_.hostName); }
  QString customer() const { return q(view_.customer); }
  QString appVersion() const { return q(view_.appVersion); }
  bool computerWide() const { return view_.computerWide; }
  bool showStartup() const { return view_.showStartup; }
  QString usageTitle() const { return q(view_.usageTitle); }
  bool changeSetupEnabled() const { return view_.changeSetupEnabled; }
  QVariantList quotas() const { return tiles(view_.quotas); }
  QString diagnostics() const { return q(view_.diagnostics); }
  bool outputsLoading() const { return outputs_.loading; }
  bool outputsFailed() const { return outputs_.failed; }
  bool outputsEmpty() const { return outputs_.empty; }
  QVariantList outputs() const { return tiles(outputs_.outputs); }
  QObject* autostart() const { return autostart_; }
  QObject* language() const { return language_; }
  QObject* storage() const { return storage_; }
  QObject* frame() const { return frame_; }
  // Before the page is shown; the model takes `frame` over.
  void setFrame(QObject* frame);

  Q_INVOKABLE void back();
  Q_INVOKABLE void changeSetup();
  Q_INVOKABLE void retryOutputs();

 signals:
  void changed();
  void snack(const QString& text);

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  static QVariantList tiles(const std::vector<HostSettingsTileView>& tiles);
  void refresh();

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  HostSettingsNavigation navigation_;
  QObject* storage_;
  QObject* frame_ = nullptr;
  std::vector<di::ProviderSubscription> watched_;
  AutostartCardModel* autostart_;
  LanguageCardModel* language_;
  HostSettingsView view_;
  OutputInventoryView outputs_;
};

}  // namespace yosk::settings
